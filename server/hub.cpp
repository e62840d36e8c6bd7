/*
 * Implements the hub: each text is decoded, a first "register" binds the connection to a number,
 * and "offer", "answer" and "ice" are forwarded under the sender's registered number. The registry
 * peers_ maps numbers to weak connection pointers with a generation each, guarded by mu_; every
 * call into a Peer or the Directory happens after the lock is released. Registration is decided
 * either locally (DecideHere) or, when a directory is up, by the directory with Install applying
 * its accept, falling back to DecideHere when it gives no answer. Generations let OnClosed and
 * Displace ignore requests that concern an older registration of the same number.
 */
#include "hub.h"

#include "base/crypto.h"
#include "base/gofmt.h"
#include "base/log.h"
#include "base/remote_text.h"
#include "signaling/message.h"
#include "signaling/register_token.h"

namespace signal_server {
namespace {

// Only these three types are forwarded; anything else, including "error" or a type in another case
// such as "Offer", gets the unknown-type error.
bool IsRouted(std::string_view type) {
  return type == signaling::TypeOffer || type == signaling::TypeAnswer ||
         type == signaling::TypeICE;
}

// A missing key reads as an empty string, so an absent registerToken or ownerProof is treated
// exactly like an empty one.
std::string PayloadValue(const signaling::SignalMessage& m, std::string_view key) {
  auto it = m.Payload.find(std::string(key));
  return it == m.Payload.end() ? std::string() : it->second;
}

std::string OfflineText(const std::string& target) {
  return "абонент " + target + " не в сети";
}

// The error is queued before Close, since Close sends what is queued and then closes, so the
// replaced client still learns why.
void Replace(const std::shared_ptr<Peer>& previous, const std::string& id, const std::string& by) {
  base::Log("connection", previous->Name(), "replaced by", by, "as", base::QuoteRemoteID(id));
  previous->Send(ErrorMessage("номер " + id + " подключён в другом месте"));
  previous->Close(Peer::CloseWhy::kReplaced);
}

}  // namespace

// Only Type and Error are set; every other field stays at its default.
std::string ErrorMessage(std::string_view text) {
  signaling::SignalMessage m;
  m.Type = std::string(signaling::TypeError);
  m.Error = std::string(text);
  return signaling::EncodeMessage(m);
}

// bindings_ reads options_ after it was moved into, which works because options_ is declared
// before bindings_ in Hub and so is initialized first.
Hub::Hub(HubOptions options) : options_(std::move(options)), bindings_(options_.owner_proof_ttl) {}

bool Hub::AcceptablePeerID(std::string_view id) const {
  return signal_server::AcceptablePeerID(id, options_.allow_any_number);
}

// Returns true for every outcome except a "register" whose verdict waits for the directory.
bool Hub::OnMessage(const std::shared_ptr<Peer>& from, Registration& reg, std::string_view text) {
  std::optional<signaling::SignalMessage> m = signaling::DecodeMessage(text);
  if (!m) {
    from->Send(ErrorMessage("неверное сообщение: ожидается JSON-объект сигнализации"));
    return true;
  }
  if (m->Type == signaling::TypeRegister) {
    // A second register on a registered connection only gets an error; the connection and its
    // number stay.
    if (!reg.number.empty()) {
      from->Send(ErrorMessage("соединение уже зарегистрировано под номером " + reg.number));
      return true;
    }
    return Register(from, reg, m->PeerID, PayloadValue(*m, signaling::KeyRegisterToken),
                    PayloadValue(*m, signaling::KeyOwnerProof));
  }
  // Unlike the other bad inputs, a message before registration closes the connection.
  if (reg.number.empty()) {
    base::Log("connection", from->Name(), "refused: message before register");
    from->Send(ErrorMessage("сначала нужна регистрация (register)"));
    from->Close(Peer::CloseWhy::kRefused);
    return true;
  }
  if (!IsRouted(m->Type)) {
    from->Send(ErrorMessage("неизвестный тип сообщения: " + base::Quote(m->Type)));
    return true;
  }
  if (m->Target.empty()) {
    from->Send(ErrorMessage("не указан получатель (target)"));
    return true;
  }
  // The outgoing peerId is reg.number, never m->PeerID, so a sender cannot speak under another
  // number; the Error field is left empty.
  signaling::SignalMessage out{m->Type, reg.number, m->Target, std::move(m->Payload), ""};
  Forward(from, m->Target, signaling::EncodeMessage(out));
  return true;
}

bool Hub::Register(const std::shared_ptr<Peer>& from, Registration& reg, const std::string& id,
                   const std::string& token, const std::string& proof) {
  // Checks run in this order (peerId, token, proof format), and each failure closes the connection
  // before any registry state is touched.
  if (!AcceptablePeerID(id)) {
    base::Log("connection", from->Name(), "refused: bad peerId in register");
    from->Send(ErrorMessage("регистрация отклонена: неверный peerId"));
    from->Close(Peer::CloseWhy::kRefused);
    return true;
  }
  if (!options_.register_secret.empty() &&
      !base::ConstantTimeEqual(token, signaling::RegisterToken(id, options_.register_secret))) {
    base::Log("connection", from->Name(), "refused: registerToken does not match for",
              base::QuoteRemoteID(id));
    from->Send(ErrorMessage("регистрация отклонена: неверный registerToken"));
    from->Close(Peer::CloseWhy::kRefused);
    return true;
  }
  if (!proof.empty() && !AcceptableOwnerProof(proof)) {
    base::Log("connection", from->Name(), "refused: malformed ownerProof for",
              base::QuoteRemoteID(id));
    from->Send(ErrorMessage("регистрация отклонена: неверный ownerProof"));
    from->Close(Peer::CloseWhy::kRefused);
    return true;
  }
  std::string digest = OwnerProofDigest(proof);
  // A generation is taken even for registrations refused later; the counter is atomic because
  // connections call in from different strands.
  uint64_t generation = next_generation_++;
  if (directory_ != nullptr && directory_->Up()) {
    // live_here tells the directory whether this node already has a live holder of the number.
    Directory::Claim claim{id, generation, digest, OnlineHere(id), options_.allow_takeover};
    directory_->Register(std::move(claim),
                         [this, from, id, generation, digest](std::optional<Verdict> shared) {
                           Verdict v = Verdict::kAccept;
                           // No answer from the directory means the node decides alone, keeping
                           // the same rules with only local bindings.
                           if (shared) {
                             v = *shared;
                             if (v == Verdict::kAccept) Install(from, id, generation, digest);
                           } else {
                             v = DecideHere(from, id, generation, digest);
                           }
                           if (v != Verdict::kAccept) {
                             Refuse(from, id, v);
                             // Settle runs even after a refusal, since the connection reads
                             // nothing until its pending Settle has run.
                             from->Settle([](Registration&) {});
                             return;
                           }
                           from->Settle([id, generation](Registration& r) {
                             r.number = id;
                             r.generation = generation;
                           });
                         });
    // False makes the connection wait for Settle instead of reading its next message.
    return false;
  }
  Verdict v = DecideHere(from, id, generation, digest);
  if (v != Verdict::kAccept) {
    Refuse(from, id, v);
    return true;
  }
  // On the local path the caller is on the connection's strand, so reg is written directly.
  reg.number = id;
  reg.generation = generation;
  return true;
}

Verdict Hub::DecideHere(const std::shared_ptr<Peer>& from, const std::string& id,
                        uint64_t generation, const std::string& digest) {
  std::shared_ptr<Peer> previous;
  Verdict v;
  {
    std::lock_guard lock(mu_);
    auto it = peers_.find(id);
    // An expired weak pointer counts as no previous holder, so a gone connection never blocks a
    // newcomer.
    if (it != peers_.end()) previous = it->second.peer.lock();
    // Lock order: mu_, then the bindings' own lock.
    v = Decide(previous != nullptr, bindings_.Get(id), digest, options_.allow_takeover);
    if (v == Verdict::kAccept) {
      // The entry is overwritten and the proof bound under the same lock as the decision, so two
      // concurrent registers cannot both see the number free.
      peers_[id] = Entry{from, generation, digest};
      if (!digest.empty() && !bindings_.Put(id, digest)) {
        // A full table leaves the registration accepted but unbound.
        base::Log("owner proofs: the table is full; number", base::QuoteRemoteID(id), "stays unbound");
      }
    }
  }
  if (v == Verdict::kAccept) {
    // Replace and the log run outside the lock; the previous != from check keeps a connection from
    // closing itself.
    if (previous && previous != from) Replace(previous, id, from->Name());
    base::Log("connection", from->Name(), "registered", base::QuoteRemoteID(id));
  }
  return v;
}

// The directory has already accepted, so the entry is overwritten without a local decision.
void Hub::Install(const std::shared_ptr<Peer>& from, const std::string& id, uint64_t generation,
                  const std::string& digest) {
  std::shared_ptr<Peer> previous;
  {
    std::lock_guard lock(mu_);
    Entry& slot = peers_[id];
    previous = slot.peer.lock();
    slot = Entry{from, generation, digest};
  }
  // Kept here too, so that this node still knows the owner while Redis is away.
  if (!digest.empty()) (void)bindings_.Put(id, digest);
  // The Put result is ignored here because the registration stands either way.
  if (previous && previous != from) Replace(previous, id, from->Name());
  base::Log("connection", from->Name(), "registered", base::QuoteRemoteID(id));
}

void Hub::Refuse(const std::shared_ptr<Peer>& from, const std::string& id, Verdict v) {
  base::Log("connection", from->Name(), "refused as", base::QuoteRemoteID(id) + ":",
            RefusalLogText(v));
  from->Send(ErrorMessage(RefusalText(v, id)));
  from->Close(Peer::CloseWhy::kRefused);
}

void Hub::Forward(const std::shared_ptr<Peer>& from, const std::string& target,
                  std::string text_for_target) {
  // A local holder is always used first, so a local target never passes through the directory.
  if (std::shared_ptr<Peer> to = Find(target)) {
    to->Send(std::move(text_for_target));
    return;
  }
  if (directory_ != nullptr && directory_->Up()) {
    // The callback only reports failure; a delivered message needs no answer to the sender.
    directory_->Route(target, std::move(text_for_target), [from, target](bool delivered) {
      if (!delivered) from->Send(ErrorMessage(OfflineText(target)));
    });
    return;
  }
  // With no directory, or with it down, a target that is not local is reported offline at once.
  from->Send(ErrorMessage(OfflineText(target)));
}

void Hub::OnClosed(const Peer* from, const Registration& reg) {
  // A connection that never registered (or was refused) has nothing to remove.
  if (reg.number.empty()) return;
  {
    std::lock_guard lock(mu_);
    auto it = peers_.find(reg.number);
    if (it != peers_.end()) {
      std::shared_ptr<Peer> holder = it->second.peer.lock();
      // The entry goes only if its holder is gone or is this very connection with the same
      // generation; a replaced connection ending later therefore leaves the newcomer registered.
      if (!holder || (holder.get() == from && it->second.generation == reg.generation)) {
        peers_.erase(it);
      }
    }
  }
  // Release is sent whether or not the local entry was removed, and without checking Up; the
  // generation lets the directory tell which registration ended.
  if (directory_ != nullptr) directory_->Release(reg.number, reg.generation);
}

void Hub::DeliverHere(const std::string& target, std::string text) {
  // A message for a number no longer held here is dropped without an answer.
  if (std::shared_ptr<Peer> to = Find(target)) to->Send(std::move(text));
}

void Hub::Displace(const std::string& number, uint64_t generation) {
  std::shared_ptr<Peer> holder;
  {
    std::lock_guard lock(mu_);
    auto it = peers_.find(number);
    // An order carrying another generation refers to an older or newer registration and is
    // ignored.
    if (it == peers_.end() || it->second.generation != generation) return;
    holder = it->second.peer.lock();
    peers_.erase(it);
  }
  if (holder) Replace(holder, number, "another node");
}

std::vector<Hub::Held> Hub::HeldHere() const {
  std::vector<Held> held;
  std::lock_guard lock(mu_);
  held.reserve(peers_.size());
  for (const auto& [number, entry] : peers_) {
    // Entries whose connection is already gone are left out of the refresh.
    if (!entry.peer.expired()) held.push_back({number, entry.generation, entry.proof_digest});
  }
  return held;
}

std::shared_ptr<Peer> Hub::Find(const std::string& peer_id) const {
  std::lock_guard lock(mu_);
  auto it = peers_.find(peer_id);
  // The lock covers only the lookup; the returned shared_ptr keeps the peer alive after it is
  // released.
  return it == peers_.end() ? nullptr : it->second.peer.lock();
}

bool Hub::OnlineHere(const std::string& peer_id) const {
  return Find(peer_id) != nullptr;
}

void Hub::Online(const std::string& peer_id, std::function<void(bool)> done) const {
  // done may run before Online returns (local hit, no directory) or later on another thread.
  if (OnlineHere(peer_id)) return done(true);
  if (directory_ != nullptr && directory_->Up()) {
    directory_->Online(peer_id, [this, peer_id, done = std::move(done)](std::optional<bool> o) {
      // When the directory gives no answer, local knowledge is checked again rather than reused
      // from before the call.
      done(o ? *o : OnlineHere(peer_id));
    });
    return;
  }
  done(false);
}

size_t Hub::Registered() const {
  std::lock_guard lock(mu_);
  // The count includes entries whose connection has gone but that OnClosed has not yet removed.
  return peers_.size();
}

}  // namespace signal_server
