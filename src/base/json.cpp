/*
 * Turns Value trees into text with Go encoding/json escapes and number forms, compact or indented.
 * It parses text into Value, reporting the library's message without its bracketed tag, and can
 * stop at an object with too many members. ObjectReader reads object members into C++ fields, with
 * Go's case-insensitive key match and Go's wording in type errors. A missing or null member leaves
 * the field untouched.
 */
#include "base/json.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <sstream>

#include "base/gofmt.h"
#include "base/utf8.h"

namespace base::json {
namespace {

void AppendString(std::string& out, std::string_view s) {
  static const char* kHex = "0123456789abcdef";
  out += '"';
  auto plain = [](char c) {
    return c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  };
  while (!s.empty()) {
    // Runs of printable ASCII that need no escape go out as they are.
    size_t n = 0;
    while (n < s.size() && plain(s[n])) ++n;
    if (n > 0) {
      out.append(s.substr(0, n));
      s.remove_prefix(n);
      continue;
    }
    Rune r = DecodeRune(s);
    if (!r.valid) {
      out += "\\ufffd";
      s.remove_prefix(1);
      continue;
    }
    std::string_view raw = s.substr(0, size_t(r.size));
    s.remove_prefix(size_t(r.size));
    switch (r.rune) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '<': case '>': case '&': case 0x2028: case 0x2029:
        out += "\\u";
        // Four hex digits from bit 12 down: '<' (0x3C) gives 003c.
        for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(r.rune >> shift) & 0xF];
        break;
      default:
        if (r.rune < 0x20) {
          out += "\\u00";
          out += kHex[r.rune >> 4];
          out += kHex[r.rune & 0xF];
        } else {
          out += raw;
        }
    }
  }
  out += '"';
}

// An empty indent gives compact text. Otherwise every member starts a new line indented depth+1
// times, the closing bracket goes on a line indented depth times, and a key is followed by ": ".
// Empty containers stay "[]" and "{}".
void Write(std::string& out, const Value& v, std::string_view indent, int depth) {
  auto newline = [&](int d) {
    if (indent.empty()) return;
    out += '\n';
    for (int i = 0; i < d; ++i) out += indent;
  };
  switch (v.type()) {
    case Value::value_t::null: out += "null"; break;
    case Value::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case Value::value_t::number_integer: out += std::to_string(v.get<int64_t>()); break;
    case Value::value_t::number_unsigned: out += std::to_string(v.get<uint64_t>()); break;
    // Floats use the Go JSON form, so non-finite values come out as null.
    case Value::value_t::number_float: out += FormatJSONFloat(v.get<double>()); break;
    case Value::value_t::string: AppendString(out, v.get_ref<const std::string&>()); break;
    case Value::value_t::array: {
      if (v.empty()) {
        out += "[]";
        break;
      }
      out += '[';
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        Write(out, item, indent, depth + 1);
      }
      newline(depth);
      out += ']';
      break;
    }
    case Value::value_t::object: {
      if (v.empty()) {
        out += "{}";
        break;
      }
      out += '{';
      bool first = true;
      for (const auto& [key, item] : v.items()) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        AppendString(out, key);
        out += indent.empty() ? ":" : ": ";
        Write(out, item, indent, depth + 1);
      }
      newline(depth);
      out += '}';
      break;
    }
    // Binary and discarded values have no JSON text here and are written as null.
    case Value::value_t::binary:
    case Value::value_t::discarded: out += "null"; break;
  }
}

// Returns the exception's message with a leading bracketed tag removed, up to and including "] ";
// other messages pass unchanged.
std::string ParseErrorText(const std::exception& e) {
  std::string text = e.what();
  // Drop the library's "[json.exception.parse_error.101] " tag; keep its description.
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find("] ");
    if (close != std::string::npos) text = text.substr(close + 2);
  }
  return text;
}

// Thrown by the parser callback to stop a parse at the first member over its object's limit.
struct TooManyMembers {
  size_t limit;
};

// The parser's callback that counts the members of every open object as their keys are read,
// before their values are built.
class MemberCounter {
 public:
  explicit MemberCounter(const MemberLimits& limits) : limits_(limits) {}

  // Key events arrive only inside objects, so the zero pushed for an array never blocks a key.
  // With top_level 2, {"a":1,"b":2,"c":3} pushes 2; "a" leaves 1, "b" leaves 0, and "c" throws
  // with limit 2.
  bool operator()(int, Value::parse_event_t event, Value&) {
    using E = Value::parse_event_t;
    switch (event) {
      case E::object_start:
        // An empty stack means this is the outermost object; objects inside it, or inside any
        // array, get the nested limit.
        left_.push_back(left_.empty() ? limits_.top_level : limits_.nested);
        break;
      case E::array_start:
        // An array is a level of its own: objects inside a top-level array are nested ones.
        left_.push_back(0);
        break;
      case E::key:
        if (left_.back() == 0) {
          // A stack of one entry is the outermost object, so its limit is the one reported.
          throw TooManyMembers{left_.size() == 1 ? limits_.top_level : limits_.nested};
        }
        --left_.back();
        break;
      case E::object_end:
      case E::array_end:
        left_.pop_back();
        break;
      case E::value:
        break;
    }
    // Returning true keeps every parsed value.
    return true;
  }

 private:
  const MemberLimits limits_;
  std::vector<size_t> left_;  // per open container: members its object may still have
};

}  // namespace

std::string Marshal(const Value& v) {
  std::string out;
  Write(out, v, "", 0);
  return out;
}

std::string MarshalIndent(const Value& v, std::string_view indent) {
  std::string out;
  Write(out, v, indent, 0);
  return out;
}

std::string QuoteString(std::string_view s) {
  std::string out;
  AppendString(out, s);
  return out;
}

Result<Value> Unmarshal(std::string_view text) {
  try {
    return Value::parse(text);
  } catch (const std::exception& e) {
    return Fail(ParseErrorText(e));
  }
}

Result<Value> DecodeFirst(std::string_view text) {
  // Empty or whitespace-only input fails with "EOF" before the stream parser is asked.
  if (TrimSpace(text).empty()) return Fail("EOF");
  try {
    std::istringstream in{std::string(text)};
    Value v;
    in >> v;  // stream input reads one value and leaves the rest unread
    return v;
  } catch (const std::exception& e) {
    return Fail(ParseErrorText(e));
  }
}

Result<Value> Unmarshal(std::string_view text, const MemberLimits& limits) {
  MemberCounter counter(limits);
  try {
    // std::ref lets the parser use this one counter rather than a copy. TooManyMembers is not a
    // std::exception, so it has its own handler, which reports the exceeded limit.
    return Value::parse(text.begin(), text.end(), std::ref(counter));
  } catch (const TooManyMembers& e) {
    return Failf("json: object with more than {} members", e.limit);
  } catch (const std::exception& e) {
    return Fail(ParseErrorText(e));
  }
}

// Gives Go's kind words for error texts: all three number types read as "number", and binary or
// discarded values as "value".
std::string_view KindName(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return "bool";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float: return "number";
    case Value::value_t::string: return "string";
    case Value::value_t::array: return "array";
    case Value::value_t::object: return "object";
    default: return "value";
  }
}

Result<ObjectReader> ObjectReader::Open(const Value& v, std::string_view type_name) {
  // A null value gives a reader with no object, so every Get then succeeds and leaves its output
  // untouched.
  if (v.is_null()) return ObjectReader(nullptr, std::string(type_name));
  if (!v.is_object()) {
    return Failf("json: cannot unmarshal {} into Go value of type {}", KindName(v), type_name);
  }
  return ObjectReader(&v, std::string(type_name));
}

// Scans all members. The last one whose key equals `key` or matches it ignoring ASCII case wins;
// an exact match gets no priority.
const Value* ObjectReader::Find(std::string_view key) const {
  if (v_ == nullptr) return nullptr;
  const Value* found = nullptr;
  for (const auto& [k, item] : v_->items()) {
    if (k == key || EqualFoldASCII(k, key)) found = &item;
  }
  return found;
}

Error ObjectReader::TypeError(std::string_view key, const Value& found,
                              std::string_view go_type) const {
  return Error(fmt::format("json: cannot unmarshal {} into Go struct field {}.{} of type {}",
                           KindName(found), type_name_, key, go_type));
}

Status ObjectReader::Get(std::string_view key, std::string& out) const {
  const Value* m = Find(key);
  // A missing or null member leaves `out` as it was and succeeds, so a preset value survives.
  if (m == nullptr || m->is_null()) return {};
  if (!m->is_string()) return Fail(TypeError(key, *m, "string"));
  out = m->get<std::string>();
  return {};
}

Status ObjectReader::Get(std::string_view key, bool& out) const {
  const Value* m = Find(key);
  if (m == nullptr || m->is_null()) return {};
  if (!m->is_boolean()) return Fail(TypeError(key, *m, "bool"));
  out = m->get<bool>();
  return {};
}

Status ObjectReader::Get(std::string_view key, int64_t& out) const {
  const Value* m = Find(key);
  if (m == nullptr || m->is_null()) return {};
  // The integer check also holds for unsigned values, so those are excluded here and range-checked
  // next.
  if (m->is_number_integer() && !m->is_number_unsigned()) {
    out = m->get<int64_t>();
    return {};
  }
  if (m->is_number_unsigned() && m->get<uint64_t>() <= uint64_t(INT64_MAX)) {
    out = int64_t(m->get<uint64_t>());
    return {};
  }
  // Floats and unsigned values above INT64_MAX fail with the number's text, e.g. "cannot unmarshal
  // number 1.5 into Go struct field T.k of type int64".
  if (m->is_number()) {
    return Failf("json: cannot unmarshal number {} into Go struct field {}.{} of type int64",
                 m->dump(), type_name_, key);
  }
  return Fail(TypeError(key, *m, "int64"));
}

Status ObjectReader::Get(std::string_view key, int& out) const {
  // Starting from the current value keeps `out` unchanged when the member is missing or null.
  int64_t wide = out;
  auto st = Get(key, wide);
  if (!st) return st;
  // Where int is 32 bits, a value such as 3000000000 fits int64 but fails here.
  if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) {
    return Failf("json: cannot unmarshal number {} into Go struct field {}.{} of type int", wide,
                 type_name_, key);
  }
  out = int(wide);
  return {};
}

Status ObjectReader::Get(std::string_view key, double& out) const {
  const Value* m = Find(key);
  if (m == nullptr || m->is_null()) return {};
  if (!m->is_number()) return Fail(TypeError(key, *m, "float64"));
  out = m->get<double>();
  return {};
}

Status ObjectReader::Get(std::string_view key, std::vector<std::string>& out) const {
  const Value* m = Find(key);
  if (m == nullptr || m->is_null()) return {};
  if (!m->is_array()) return Fail(TypeError(key, *m, "[]string"));
  // Items are gathered in a local vector, so on an error `out` keeps its earlier contents; null
  // items become empty strings.
  std::vector<std::string> items;
  for (const auto& item : *m) {
    if (item.is_null()) {
      items.emplace_back();
    } else if (!item.is_string()) {
      return Fail(TypeError(key, item, "string"));
    } else {
      items.push_back(item.get<std::string>());
    }
  }
  out = std::move(items);
  return {};
}

Status ObjectReader::Get(std::string_view key, std::map<std::string, std::string>& out) const {
  const Value* m = Find(key);
  if (m == nullptr || m->is_null()) return {};
  if (!m->is_object()) return Fail(TypeError(key, *m, "map[string]string"));
  std::map<std::string, std::string> items;
  for (const auto& [k, item] : m->items()) {
    if (item.is_null()) {
      // A null member value still creates its key, with an empty string.
      items[k];
    } else if (!item.is_string()) {
      return Fail(TypeError(key, item, "string"));
    } else {
      items[k] = item.get<std::string>();
    }
  }
  out = std::move(items);
  return {};
}

}  // namespace base::json
