// The installation's owner secret: 32 random bytes behind the "ownerProof" of its signaling
// registration (signaling/owner_proof.h). It is made once, on first use, and kept in
// "owner_secret.dat" beside config.json, protected by the user's data protection
// (data_protector.h) and stored as one line of Base64; it never leaves this computer.
//
// A file that is not even Base64 (a write cut short) is moved aside as "owner_secret.dat.bad" and
// a new secret is made. A file that decodes but does not unprotect (another user's, or the
// data-protection key is gone) is left as it is and reported: a new secret would give a new proof,
// which a server that knows the old one refuses just the same, and the old one may yet come back.
// Deleting the file starts a new one.
//
// Any thread; concurrent first uses agree on one secret: threads of a process take turns, and
// between processes the file is created exclusively and a half-written one is read again.
#pragma once

#include <string>

#include "base/error.h"
#include "storage/data_protector.h"

namespace storage {

std::string OwnerSecretPath();

base::Result<std::string> LoadOrCreateOwnerSecret(
    const std::string& path = OwnerSecretPath(),
    const DataProtector& protector = UserDataProtector());

}  // namespace storage
