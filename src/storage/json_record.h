// Records that travel through the storage files as JSON.
//
// A record type T takes part by declaring, next to itself,
//   base::json::Value ToJSON(const T&)                   the object as the file holds it
//   base::Status FromJSON(const base::json::Value&, T&)  reading with the rules of base/json.h
// (readers of older forms need only FromJSON). FromJSON changes only the fields whose members are
// present and not null, so decoding into a record that already holds values keeps the others.
#pragma once

#include <concepts>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace storage {

template <class T>
concept JSONDecodable = requires(T& out, const base::json::Value& v) {
  { FromJSON(v, out) } -> std::same_as<base::Status>;
};

template <class T>
concept JSONRecord = JSONDecodable<T> && requires(const T& in) {
  { ToJSON(in) } -> std::same_as<base::json::Value>;
};

// Parses `text`, which must be exactly one JSON value, into `target`. On failure `target` is
// left as it was and the parse or type error is returned.
template <JSONDecodable T>
base::Status decodeJSONRecord(std::string_view text, T& target) {
  auto value = base::json::Unmarshal(text);
  if (!value) return base::Fail(value.error());
  T decoded = target;
  if (auto st = FromJSON(*value, decoded); !st) return st;
  target = std::move(decoded);
  return {};
}

}  // namespace storage
