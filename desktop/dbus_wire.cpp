/*
 * Turns outgoing message-bus calls into bytes and checks received bytes before turning them into a
 * Message. Marshal drives the Writer, which keeps each value aligned from the start of its buffer.
 * On the way in, MessageSize tells how many bytes a message takes, and ParseMessage then walks
 * exactly that many with a Reader, checking bounds, padding and field types as it goes.
 * Reader::Skip walks values of any known type by their signature and relies on CompleteTypeLength
 * to split signatures. The Returned functions read a one-value body out of a parsed reply.
 */
#include "desktop/dbus_wire.h"

#include <cstring>

namespace tovanta::dbus {
namespace {

// The header's field codes and the one type each must have.
enum FieldCode : uint8_t {
  kPath = 1,
  kInterface = 2,
  kMember = 3,
  kErrorName = 4,
  kReplySerial = 5,
  kDestination = 6,
  kSender = 7,
  kSignatureField = 8,
  kUnixFds = 9,
};
// Four single bytes (byte order, type, flags, version), then three 32-bit numbers: body length,
// serial and the length of the field array.
constexpr size_t kFixedHeader = 16;
// An array's length may not exceed this (the bus's own limit).
constexpr uint32_t kMaxArrayLength = 64 * 1024 * 1024;

// The outer remainder turns a full step into none: with alignment 8, position 13 needs 3 bytes and
// position 16 needs 0, not 8.
size_t Padding(size_t pos, size_t alignment) { return (alignment - pos % alignment) % alignment; }

// Built byte by byte, so p needs no alignment and the host's own byte order does not matter. The
// caller makes sure that four bytes are there.
uint32_t Load32(const char* p, bool bigEndian) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  if (bigEndian) return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
  return uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
}

// strchr also finds the string's closing NUL, so a NUL has to be refused separately. A variant is
// not basic and so cannot be a dictionary key.
bool IsBasic(char c) { return std::strchr("ybnqiuxtdsogh", c) != nullptr && c != '\0'; }

// Strings, object paths and arrays align to 4 because they start with a 32-bit length; a signature
// and a variant start with a one-byte length and need none.
size_t AlignmentOf(char c) {
  switch (c) {
    case 'y': case 'g': case 'v': return 1;
    case 'n': case 'q': return 2;
    case 'x': case 't': case 'd': case '(': case '{': return 8;
    default: return 4;  // b i u h s o a
  }
}

// The length of the single complete type that starts 'signature' (0 when it is not one).
size_t CompleteTypeLength(std::string_view signature, int depth = 0) {
  // The depth limit bounds the recursion on a signature such as a long run of 'a'.
  if (signature.empty() || depth > kMaxNesting) return 0;
  const char c = signature[0];
  if (IsBasic(c) || c == 'v') return 1;
  if (c == 'a') {
    if (signature.size() > 1 && signature[1] == '{') {
      // A dictionary entry: a basic key, one value type, then '}'.
      if (signature.size() < 5 || !IsBasic(signature[2])) return 0;
      // For "a{sv}" the value starts at 3 and has length 1, so the brace must be at 4 and the
      // whole type is 5 long.
      const size_t value = CompleteTypeLength(signature.substr(3), depth + 1);
      if (value == 0 || 3 + value >= signature.size() || signature[3 + value] != '}') return 0;
      return 3 + value + 1;
    }
    const size_t element = CompleteTypeLength(signature.substr(1), depth + 1);
    return element == 0 ? 0 : 1 + element;
  }
  if (c == '(') {
    size_t pos = 1;
    while (pos < signature.size() && signature[pos] != ')') {
      const size_t member = CompleteTypeLength(signature.substr(pos), depth + 1);
      if (member == 0) return 0;
      pos += member;
    }
    // Either the closing parenthesis is missing or the struct is empty. Refusing "()" also means
    // that an array element takes at least one byte, which Reader::Skip needs for its array loop
    // to end.
    if (pos >= signature.size() || pos == 1) return 0;
    return pos + 1;
  }
  return 0;
}

}  // namespace

// ---- Writer ----

void Writer::Align(size_t alignment) { m_bytes.append(Padding(m_bytes.size(), alignment), '\0'); }

void Writer::Byte(uint8_t value) { m_bytes.push_back(char(value)); }

// Lowest byte first, to match the 'l' that Marshal writes as the byte order.
void Writer::Uint32(uint32_t value) {
  Align(4);
  for (int i = 0; i < 4; ++i) m_bytes.push_back(char(value >> (8 * i) & 0xff));
}

void Writer::String(std::string_view value) {
  Uint32(uint32_t(value.size()));
  m_bytes.append(value);
  m_bytes.push_back('\0');
}

void Writer::Signature(std::string_view value) {
  Byte(uint8_t(value.size()));
  m_bytes.append(value);
  m_bytes.push_back('\0');
}

// Writes a zero length for EndArray to fill in. The mark holds offsets rather than pointers, so it
// stays good when the buffer grows.
Writer::ArrayMark Writer::BeginArray(size_t elementAlignment) {
  Align(4);
  const size_t lengthAt = m_bytes.size();
  Uint32(0);
  Align(elementAlignment);
  return {lengthAt, m_bytes.size()};
}

void Writer::EndArray(ArrayMark mark) {
  // The length counts from the first element, so padding between the length and that element is
  // left out.
  const uint32_t length = uint32_t(m_bytes.size() - mark.start);
  for (int i = 0; i < 4; ++i) m_bytes[mark.lengthAt + i] = char(length >> (8 * i) & 0xff);
}

// The body must already be marshalled in little-endian order with its own start as offset 0. That
// holds once it is appended, because it lands on a multiple of 8.
std::string Marshal(const Outgoing& message) {
  Writer w;
  w.Byte('l');
  w.Byte(uint8_t(message.type));
  w.Byte(0);  // flags: a reply is wanted
  w.Byte(1);  // the protocol's version
  w.Uint32(uint32_t(message.body.size()));
  w.Uint32(message.serial);
  const Writer::ArrayMark fields = w.BeginArray(8);
  auto field = [&w](FieldCode code, const char* type) {
    w.Align(8);
    w.Byte(code);
    w.Signature(type);
  };
  auto text = [&](FieldCode code, const char* type, std::string_view value) {
    // An empty text means that the field is left out of the header altogether.
    if (value.empty()) return;
    field(code, type);
    if (type[0] == 'g')
      w.Signature(value);
    else
      w.String(value);
  };
  text(kPath, "o", message.path);
  text(kInterface, "s", message.interface);
  text(kMember, "s", message.member);
  text(kErrorName, "s", message.errorName);
  if (message.replySerial) {
    field(kReplySerial, "u");
    w.Uint32(*message.replySerial);
  }
  text(kDestination, "s", message.destination);
  text(kSignatureField, "g", message.signature);
  if (message.unixFds != 0) {
    field(kUnixFds, "u");
    w.Uint32(message.unixFds);
  }
  w.EndArray(fields);
  // Comes after EndArray because this padding is not part of the array's length. Fields ending at
  // offset 125 give a length of 109, and the body starts at 128.
  w.Align(8);
  w.Append(message.body);
  return w.bytes();
}

// ---- Reader ----

bool Reader::Align(size_t alignment) {
  // Positions count from the start of m_data, so a Reader must be given data that starts on an
  // 8-byte boundary of its message. Padding that is cut short or not zero is a failure.
  const size_t pad = Padding(m_pos, alignment);
  if (!Need(pad)) return Fail();
  for (size_t i = 0; i < pad; ++i)
    if (m_data[m_pos + i] != '\0') return Fail();
  m_pos += pad;
  return true;
}

std::optional<uint8_t> Reader::Byte() {
  if (!Need(1)) return Fail(), std::nullopt;
  return uint8_t(m_data[m_pos++]);
}

std::optional<uint32_t> Reader::Uint32() {
  if (!Align(4) || !Need(4)) return Fail(), std::nullopt;
  const uint32_t value = Load32(m_data.data() + m_pos, m_bigEndian);
  m_pos += 4;
  return value;
}

std::optional<std::string_view> Reader::String() {
  const std::optional<uint32_t> length = Uint32();
  if (!length) return std::nullopt;
  return Text(*length);
}

std::optional<std::string_view> Reader::Text(size_t length) {
  // The bytes, then the NUL: none inside.
  if (!Need(length + 1)) return Fail(), std::nullopt;
  // A view into the data being read, not a copy; it is good only as long as those bytes are.
  const std::string_view value = m_data.substr(m_pos, length);
  if (m_data[m_pos + length] != '\0' || value.find('\0') != std::string_view::npos) return Fail(), std::nullopt;
  m_pos += length + 1;
  return value;
}

std::optional<std::string_view> Reader::ObjectPath() {
  const std::optional<std::string_view> path = String();
  if (!path || !IsObjectPath(*path)) return Fail(), std::nullopt;
  return path;
}

std::optional<std::string_view> Reader::Signature() {
  const std::optional<uint8_t> length = Byte();
  if (!length) return std::nullopt;
  return Text(*length);
}

// Gives the offset just past the last element, which is known to lie within the data. With the
// length at offset 12, a value of 20 and 8-byte elements, the elements start at 16 and the result
// is 36.
std::optional<size_t> Reader::BeginArray(size_t elementAlignment) {
  const std::optional<uint32_t> length = Uint32();
  if (!length || *length > kMaxArrayLength || !Align(elementAlignment) || !Need(*length)) return Fail(), std::nullopt;
  return m_pos + *length;
}

// Passes over one value and removes its type from the front of signature, so calling it again goes
// on with the next type. CompleteTypeLength limits nesting within one signature only; depth also
// counts variants, each of which brings a new signature.
bool Reader::Skip(std::string_view& signature, int depth) {
  const size_t length = CompleteTypeLength(signature);
  if (length == 0 || depth > 2 * kMaxNesting) return Fail();
  const std::string_view type = signature.substr(0, length);
  signature.remove_prefix(length);
  switch (type[0]) {
    case 'y': return Byte().has_value();
    case 'b': {
      const std::optional<uint32_t> value = Uint32();
      return value && (*value <= 1 || Fail());
    }
    case 'n': case 'q':
      if (!Align(2) || !Need(2)) return Fail();
      m_pos += 2;
      return true;
    case 'i': case 'u': case 'h': return Uint32().has_value();
    case 'x': case 't': case 'd':
      if (!Align(8) || !Need(8)) return Fail();
      m_pos += 8;
      return true;
    case 's': return String().has_value();
    case 'o': return ObjectPath().has_value();
    case 'g': return Signature().has_value();
    case 'v': {
      const std::optional<std::string_view> inner = Signature();
      if (!inner) return false;
      std::string_view rest = *inner;
      // The variant's signature must hold exactly one type: "i" passes, "ii" leaves a rest and
      // fails.
      return Skip(rest, depth + 1) && (rest.empty() || Fail());
    }
    case 'a': {
      const std::string_view element = type.substr(1);
      const std::optional<size_t> end = BeginArray(AlignmentOf(element[0]));
      if (!end) return false;
      while (m_pos < *end) {
        if (element[0] == '{') {
          // key and value, without the braces
          std::string_view entry = element.substr(1, element.size() - 2);
          if (!Align(8) || !Skip(entry, depth + 1) || !Skip(entry, depth + 1)) return false;
        } else {
          // Skip uses up the view it is given, so each element needs a new copy of the type.
          std::string_view rest = element;
          if (!Skip(rest, depth + 1)) return false;
        }
      }
      // An element that runs past the array's end makes its length a lie.
      return m_pos == *end || Fail();
    }
    case '(': {
      if (!Align(8)) return false;
      std::string_view members = type.substr(1, type.size() - 2);
      while (!members.empty())
        if (!Skip(members, depth + 1)) return false;
      return true;
    }
  }
  return Fail();
}

bool IsObjectPath(std::string_view path) {
  if (path.empty() || path[0] != '/') return false;
  if (path.size() == 1) return true;
  if (path.back() == '/') return false;
  // Starting from the leading slash makes "//a" fail at its second character, just as "/a//b"
  // fails further on.
  char previous = '/';
  for (size_t i = 1; i < path.size(); ++i) {
    const char c = path[i];
    if (c == '/') {
      if (previous == '/') return false;
    } else if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) {
      return false;
    }
    previous = c;
  }
  return true;
}

// ---- Messages ----

std::optional<size_t> MessageSize(std::string_view data) {
  // 0 means that more bytes are needed, while nullopt means that this cannot be a message.
  // NextMessage waits on the first and gives up the connection on the second.
  if (data.size() < kFixedHeader) return 0;
  if ((data[0] != 'l' && data[0] != 'B') || data[3] != 1) return std::nullopt;
  const bool bigEndian = data[0] == 'B';
  const uint32_t body = Load32(data.data() + 4, bigEndian);
  const uint32_t fields = Load32(data.data() + 12, bigEndian);
  if (body > kMaxMessageSize || fields > kMaxMessageSize) return std::nullopt;
  // With 109 bytes of fields and a body of 8, this is 16 + 109 + 3 + 8 = 136. The padding before
  // the body is in neither length.
  const size_t total = kFixedHeader + fields + Padding(kFixedHeader + fields, 8) + body;
  if (total > kMaxMessageSize) return std::nullopt;
  return total;
}

// Takes exactly one whole message. The texts of the header are copied into the result, but its
// body is a view into data, so a caller that keeps the message must keep those bytes or copy them.
std::optional<Message> ParseMessage(std::string_view data) {
  const std::optional<size_t> size = MessageSize(data);
  // Empty data gets a size of 0, which equals its own length, so the header's length has to be
  // checked too before data[0] is read.
  if (!size || *size != data.size() || data.size() < kFixedHeader) return std::nullopt;
  Message m;
  m.bigEndian = data[0] == 'B';
  m.type = MessageType(uint8_t(data[1]));
  if (m.type == MessageType::kInvalid) return std::nullopt;
  Reader r(data, m.bigEndian);
  // Steps over the four single bytes, already checked or read straight from data, so that the
  // Reader's offsets match the message's.
  for (int i = 0; i < 4; ++i) r.Byte();
  const std::optional<uint32_t> bodyLength = r.Uint32();
  const std::optional<uint32_t> serial = r.Uint32();
  if (!bodyLength || !serial || *serial == 0) return std::nullopt;
  m.serial = *serial;

  const std::optional<size_t> fieldsEnd = r.BeginArray(8);
  if (!fieldsEnd) return std::nullopt;
  bool hasPath = false, hasMember = false, hasInterface = false, hasErrorName = false;
  while (r.ok() && r.offset() < *fieldsEnd) {
    // Each field is a struct on an 8-byte boundary: a code, then a variant, which is a signature
    // followed by the value.
    r.Align(8);
    const std::optional<uint8_t> code = r.Byte();
    const std::optional<std::string_view> type = r.Signature();
    if (!code || !type) return std::nullopt;
    auto text = [&](const char* expected, std::string& into) {
      if (*type != expected) return false;
      const std::optional<std::string_view> value =
          expected[0] == 'o' ? r.ObjectPath() : expected[0] == 'g' ? r.Signature() : r.String();
      if (!value) return false;
      into.assign(*value);
      return true;
    };
    auto number = [&](uint32_t& into) {
      if (*type != "u") return false;
      const std::optional<uint32_t> value = r.Uint32();
      if (!value) return false;
      into = *value;
      return true;
    };
    bool good = true;
    switch (*code) {
      case kPath: good = hasPath = text("o", m.path); break;
      case kInterface: good = hasInterface = text("s", m.interface); break;
      case kMember: good = hasMember = text("s", m.member); break;
      case kErrorName: good = hasErrorName = text("s", m.errorName); break;
      case kReplySerial: {
        uint32_t value = 0;
        // No message has serial 0, so a reply to it is malformed.
        good = number(value) && value != 0;
        m.replySerial = value;
        break;
      }
      case kDestination: good = text("s", m.destination); break;
      case kSender: good = text("s", m.sender); break;
      case kSignatureField: good = text("g", m.signature); break;
      case kUnixFds: good = number(m.unixFds); break;
      default: {
        // A field of a later version of the protocol: skipped, whatever its type.
        std::string_view rest = *type;
        good = r.Skip(rest) && rest.empty();
      }
    }
    if (!good) return std::nullopt;
  }
  // The fields must end where the array's length says.
  if (!r.ok() || r.offset() != *fieldsEnd || !r.Align(8)) return std::nullopt;
  if (data.size() - r.offset() != *bodyLength) return std::nullopt;
  m.body = data.substr(r.offset());
  // Without a signature there is no way to read the bytes of a body.
  if (m.signature.empty() && !m.body.empty()) return std::nullopt;

  // Which fields must be there depends on the type: a method call may leave out its interface, a
  // signal may not.
  switch (m.type) {
    case MessageType::kMethodCall: if (!hasPath || !hasMember) return std::nullopt; break;
    case MessageType::kMethodReturn: if (!m.replySerial) return std::nullopt; break;
    case MessageType::kError: if (!m.replySerial || !hasErrorName) return std::nullopt; break;
    case MessageType::kSignal: if (!hasPath || !hasInterface || !hasMember) return std::nullopt; break;
    default: break;  // a type of a later version: read, and left to the caller to ignore
  }
  return m;
}

// The path is a view into reply.body. NextMessage clears that view in the header it hands out, so
// it has to point at the Reply's own body again before this is called, or the result is nullopt.
std::optional<std::string_view> ReturnedObjectPath(const Message& reply) {
  if (reply.type != MessageType::kMethodReturn || reply.signature != "o") return std::nullopt;
  Reader r(reply.body, reply.bigEndian);
  const std::optional<std::string_view> path = r.ObjectPath();
  if (!path || !r.AtEnd()) return std::nullopt;
  return path;
}

std::optional<uint32_t> ReturnedUnixFd(const Message& reply) {
  if (reply.type != MessageType::kMethodReturn || reply.signature != "h") return std::nullopt;
  Reader r(reply.body, reply.bigEndian);
  const std::optional<uint32_t> index = r.Uint32();
  // The value is an index into the descriptors that came with the message, not a descriptor
  // itself. With one descriptor, only index 0 passes.
  if (!index || !r.AtEnd() || *index >= reply.unixFds) return std::nullopt;
  return index;
}

}  // namespace tovanta::dbus
