// JSON with the rules of the program's file and wire formats (those of a Go encoder):
//  - writing: members in insertion order (build maps from sorted containers), compact or indented
//    with two spaces, <, > and & written as \u003c \u003e \u0026, invalid UTF-8 as \ufffd;
//  - reading: keys matched without regard to ASCII case (the last matching member wins), unknown
//    keys ignored, null leaves a field as it was, a member of the wrong JSON type is an error.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace base::json {

using Value = nlohmann::ordered_json;

// Compact text.
std::string Marshal(const Value& v);
// One member or element per line, `indent` per level, no prefix, no final line feed.
std::string MarshalIndent(const Value& v, std::string_view indent = "  ");
// A JSON string literal of `s` with the escapes above.
std::string QuoteString(std::string_view s);

// The whole text must be one JSON value (white space around it allowed).
Result<Value> Unmarshal(std::string_view text);
// Reads the first JSON value and ignores whatever follows it. Empty input fails with "EOF".
Result<Value> DecodeFirst(std::string_view text);

// How many members the objects of a text from outside may have: as many as its record has
// fields, so that nothing is ever built for thousands of members (building an object costs time
// in proportion to the square of its members).
struct MemberLimits {
  size_t top_level = 0;  // members of the outermost object
  size_t nested = 0;     // members of each object inside it, at any depth
};

// Unmarshal for texts from outside: members are counted as their keys are read, and the parse
// stops at the first member over its object's limit, failing with "json: object with more than
// N members" before that member's value is read. Otherwise the text is read exactly as by the
// plain form, with the same errors. Time in proportion to the text's length.
Result<Value> Unmarshal(std::string_view text, const MemberLimits& limits);

// Reads the members of one JSON object into fields. `type_name` names the record in error texts
// ("json: cannot unmarshal number into Go struct field AppConfig.peerId of type string").
class ObjectReader {
 public:
  // Fails unless `v` is an object or null (null reads as an object without members).
  static Result<ObjectReader> Open(const Value& v, std::string_view type_name);

  // The member matching `key`, or nullptr when absent.
  const Value* Find(std::string_view key) const;

  // Each leaves `out` unchanged when the member is absent or null.
  Status Get(std::string_view key, std::string& out) const;
  Status Get(std::string_view key, bool& out) const;
  Status Get(std::string_view key, int64_t& out) const;
  Status Get(std::string_view key, int& out) const;
  Status Get(std::string_view key, double& out) const;
  Status Get(std::string_view key, std::vector<std::string>& out) const;
  Status Get(std::string_view key, std::map<std::string, std::string>& out) const;

  // The error for a member of the wrong kind, for readers of nested records.
  Error TypeError(std::string_view key, const Value& found, std::string_view go_type) const;

 private:
  ObjectReader(const Value* v, std::string type_name) : v_(v), type_name_(std::move(type_name)) {}
  const Value* v_;  // nullptr for null
  std::string type_name_;
};

// The JSON kind word of a value as Go's errors name it ("number", "string", "array", ...).
std::string_view KindName(const Value& v);

}  // namespace base::json
