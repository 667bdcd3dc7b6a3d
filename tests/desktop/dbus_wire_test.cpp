// The bus's message format without a bus: what we marshal reads back as written, and
// replies that are malformed or not what was asked for are refused without a crash.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "desktop/dbus_connection.h"
#include "desktop/dbus_wire.h"

namespace tovanta::dbus {
namespace {

// Overwrites four bytes in place, little-endian: 0x01020304 is stored as 04 03 02 01. The string
// must already hold them, since nothing is appended.
void Put32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = char(value >> (8 * i) & 0xff);
}

uint32_t Get32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | uint8_t(bytes[at + i]);
  return value;
}

TEST(DbusWire, EachTypeWeSendReadsBackAsWritten) {
  // The portal's arguments (s, u, a{sv} holding a string), then o, g and h.
  Writer w;
  // The empty string still takes five bytes, a length and a NUL, so the number after it needs
  // three bytes of padding to start at 8.
  w.String("");
  w.Uint32(12);
  const Writer::ArrayMark options = w.BeginArray(8);
  for (const char* key : {"reason", "other"}) {
    w.Align(8);
    w.String(key);
    w.Signature("s");
    w.String("正在转换");
  }
  w.EndArray(options);
  // On the wire a path has a string's form and a descriptor index a number's, so String and Uint32
  // serve for o and h.
  w.String("/org/freedesktop/portal/desktop/request/1_5/t");  // o
  w.Signature("sua{sv}");
  w.Uint32(3);  // h: an index
  const std::string body = w.bytes();

  Outgoing out;
  out.serial = 7;
  out.destination = "org.freedesktop.portal.Desktop";
  out.path = "/org/freedesktop/portal/desktop";
  out.interface = "org.freedesktop.portal.Inhibit";
  out.member = "Inhibit";
  out.signature = "sua{sv}og";
  out.unixFds = 4;
  out.body = body;
  const std::string bytes = Marshal(out);
  ASSERT_EQ(MessageSize(bytes), bytes.size());
  const std::optional<Message> m = ParseMessage(bytes);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->type, MessageType::kMethodCall);
  EXPECT_EQ(m->serial, 7u);
  EXPECT_FALSE(m->replySerial);
  EXPECT_EQ(m->destination, out.destination);
  EXPECT_EQ(m->path, out.path);
  EXPECT_EQ(m->interface, out.interface);
  EXPECT_EQ(m->member, out.member);
  EXPECT_EQ(m->signature, out.signature);
  EXPECT_EQ(m->unixFds, 4u);
  ASSERT_EQ(m->body, body);

  Reader r(m->body, m->bigEndian);
  EXPECT_EQ(r.String(), "");
  EXPECT_EQ(r.Uint32(), 12u);
  const std::optional<size_t> end = r.BeginArray(8);
  ASSERT_TRUE(end);
  for (const char* key : {"reason", "other"}) {
    ASSERT_TRUE(r.Align(8));
    EXPECT_EQ(r.String(), key);
    EXPECT_EQ(r.Signature(), "s");
    EXPECT_EQ(r.String(), "正在转换");
  }
  // Two entries must bring the reader exactly to the end that BeginArray gave, which checks the
  // length written for the array.
  EXPECT_EQ(r.offset(), *end);
  EXPECT_EQ(r.ObjectPath(), "/org/freedesktop/portal/desktop/request/1_5/t");
  EXPECT_EQ(r.Signature(), "sua{sv}");
  EXPECT_EQ(r.Uint32(), 3u);
  EXPECT_TRUE(r.AtEnd());
  // The generic skip walks the same body by its signature.
  Reader skip(m->body, m->bigEndian);
  // Skip takes one complete type off the front of the view on each call, which ends the loop; the
  // final u walks the descriptor index.
  std::string_view signature = "sua{sv}ogu";
  while (!signature.empty()) ASSERT_TRUE(skip.Skip(signature)) << signature;
  EXPECT_TRUE(skip.AtEnd());
}

// A reply as the bus delivers it, built from its parts.
std::string ReplyBytes(MessageType type, std::string_view signature, const std::string& body, uint32_t fds = 0,
                       std::string_view errorName = {}) {
  Outgoing out;
  out.type = type;
  out.serial = 9;
  out.replySerial = 2;
  out.destination = ":1.42";
  out.errorName = errorName;
  out.signature = signature;
  out.unixFds = fds;
  out.body = body;
  return Marshal(out);
}

// The path is not checked here, so the refusal cases can also build a body from text that is no
// object path.
std::string PathBody(std::string_view path) {
  Writer w;
  w.String(path);
  return w.bytes();
}

std::string IndexBody(uint32_t index) {
  Writer w;
  w.Uint32(index);
  return w.bytes();
}

const std::string kHandle = "/org/freedesktop/portal/desktop/request/1_42/t1";

TEST(DbusWire, RepliesCarryTheHandleOrTheDescriptorAsked) {
  // A message views the bytes it was read from: they are kept while it is used.
  const std::string portalBytes = ReplyBytes(MessageType::kMethodReturn, "o", PathBody(kHandle));
  const std::optional<Message> portal = ParseMessage(portalBytes);
  ASSERT_TRUE(portal);
  EXPECT_EQ(portal->replySerial, 2u);
  EXPECT_EQ(ReturnedObjectPath(*portal), kHandle);
  const std::string loginBytes = ReplyBytes(MessageType::kMethodReturn, "h", IndexBody(1), 2);
  const std::optional<Message> login = ParseMessage(loginBytes);
  ASSERT_TRUE(login);
  EXPECT_EQ(ReturnedUnixFd(*login), 1u);

  // A header field of a later version of the protocol (code 50, type a(sv)) is skipped.
  Writer w;
  // The view is given its length of 4 because the third byte is a NUL, which would otherwise end
  // the text after two bytes.
  for (const char c : std::string_view("l\x02\x00\x01", 4)) w.Byte(uint8_t(c));
  const std::string body = PathBody(kHandle);
  w.Uint32(uint32_t(body.size()));
  w.Uint32(5);
  // The unknown field comes first: the parser must find its exact end, through a nested array and
  // a variant, to reach the reply serial (code 5) and the signature (code 8) behind it.
  const Writer::ArrayMark fields = w.BeginArray(8);
  w.Align(8);
  w.Byte(50);
  w.Signature("a(sv)");
  const Writer::ArrayMark inner = w.BeginArray(8);
  w.Align(8);
  w.String("k");
  w.Signature("u");
  w.Uint32(1);
  w.EndArray(inner);
  w.Align(8);
  w.Byte(5);
  w.Signature("u");
  w.Uint32(2);
  w.Align(8);
  w.Byte(8);
  w.Signature("g");
  w.Signature("o");
  // Closed before the last alignment, because the padding in front of the body is not part of the
  // array's length.
  w.EndArray(fields);
  w.Align(8);
  w.Append(body);
  const std::optional<Message> later = ParseMessage(w.bytes());
  ASSERT_TRUE(later);
  EXPECT_EQ(ReturnedObjectPath(*later), kHandle);
}

// Whether a reply to the portal's call would give a holder.
bool GivesHandle(const std::string& bytes) {
  // A size that is missing or differs from the bytes held is refused first, so the parser is given
  // only messages of the length their header states.
  const std::optional<size_t> size = MessageSize(bytes);
  if (!size || *size != bytes.size()) return false;
  const std::optional<Message> m = ParseMessage(bytes);
  return m && ReturnedObjectPath(*m).has_value();
}

TEST(DbusWire, MalformedOrUnexpectedRepliesAreRefused) {
  const std::string good = ReplyBytes(MessageType::kMethodReturn, "o", PathBody(kHandle));
  ASSERT_TRUE(GivesHandle(good));
  // Offsets used below: 1 is the type, 3 the version, 4 the body length, 8 the serial, 12 the
  // length of the field array and 16 its first field, whose type letter is at 18.
  const size_t fieldsEnd = 16 + Get32(good, 12);
  ASSERT_NE(fieldsEnd % 8, 0u) << "the fixture needs padding before its body";
  // Rounds up to the next multiple of 8: an end of 61 gives 64. An end already on a multiple would
  // gain 8 too many, which the assertion above rules out. The path's length is then at bodyAt and
  // its first character at bodyAt + 4.
  const size_t bodyAt = fieldsEnd + (8 - fieldsEnd % 8);

  const struct {
    const char* what;
    // Called by the loop below. The cases that damage the message do so in a copy, so `good` stays
    // whole for the next one.
    std::function<std::string()> bytes;
  } kCases[] = {
      {"truncated header", [&] { return good.substr(0, 10); }},
      {"truncated body", [&] { return good.substr(0, good.size() - 1); }},
      {"body length beyond the data", [&] { std::string b = good; Put32(b, 4, Get32(b, 4) + 64); return b; }},
      {"body length beyond any message", [&] { std::string b = good; Put32(b, 4, 0xffffffff); return b; }},
      {"header array longer than it is", [&] { std::string b = good; Put32(b, 12, Get32(b, 12) + 1); return b; }},
      {"header array shorter than it is", [&] { std::string b = good; Put32(b, 12, Get32(b, 12) - 3); return b; }},
      {"header array length huge", [&] { std::string b = good; Put32(b, 12, 0x7ffffff0); return b; }},
      {"padding not zero", [&] { std::string b = good; b[fieldsEnd] = 1; return b; }},
      {"path without its NUL", [&] { std::string b = good; b.back() = 'x'; return b; }},
      {"path's length beyond the body", [&] { std::string b = good; Put32(b, bodyAt, 0xfffffff0); return b; }},
      {"NUL inside the path", [&] { std::string b = good; b[bodyAt + 4 + 5] = '\0'; return b; }},
      {"bad byte order", [&] { std::string b = good; b[0] = 'x'; return b; }},
      {"bad version", [&] { std::string b = good; b[3] = 2; return b; }},
      {"type 0", [&] { std::string b = good; b[1] = 0; return b; }},
      {"serial 0", [&] { std::string b = good; Put32(b, 8, 0); return b; }},
      {"reply serial of the wrong type", [&] { std::string b = good; b[16 + 2] = 's'; return b; }},
      {"no reply serial", [&] {
         // Built by hand because ReplyBytes sets a reply serial on whatever it makes.
         Outgoing out;
         out.type = MessageType::kMethodReturn;
         out.signature = "o";
         const std::string body = PathBody(kHandle);
         out.body = body;
         return Marshal(out);
       }},
      {"wrong signature", [&] { return ReplyBytes(MessageType::kMethodReturn, "s", PathBody(kHandle)); }},
      {"not an object path", [&] { return ReplyBytes(MessageType::kMethodReturn, "o", PathBody("request/1")); }},
      {"more than the path", [&] { return ReplyBytes(MessageType::kMethodReturn, "ou", PathBody(kHandle) + IndexBody(1)); }},
      {"an error", [&] {
         return ReplyBytes(MessageType::kError, "s", PathBody(kHandle), 0, "org.freedesktop.DBus.Error.AccessDenied");
       }},
      {"a signal", [&] { std::string b = good; b[1] = char(MessageType::kSignal); return b; }},
  };
  for (const auto& c : kCases) EXPECT_FALSE(GivesHandle(c.bytes())) << c.what;

  // logind's descriptor: its index must name one that came with the reply.
  const struct {
    // Indexes count from zero, so 1 of 1 is already past the end. 0xffffffff would pass as -1 in a
    // signed comparison with 3.
    uint32_t index, fds;
    bool given;
  } kIndexes[] = {{0, 1, true}, {1, 1, false}, {0, 0, false}, {0xffffffff, 3, false}};
  for (const auto& c : kIndexes) {
    const std::string bytes = ReplyBytes(MessageType::kMethodReturn, "h", IndexBody(c.index), c.fds);
    const std::optional<Message> m = ParseMessage(bytes);
    ASSERT_TRUE(m);
    EXPECT_EQ(ReturnedUnixFd(*m).has_value(), c.given) << c.index << " of " << c.fds;
  }
  // Index 0 of one descriptor is accepted in a method return above, so here the message type has
  // to cause the refusal.
  const std::string errorBytes = ReplyBytes(MessageType::kError, "h", IndexBody(0), 1, "org.freedesktop.DBus.Error.Failed");
  const std::optional<Message> error = ParseMessage(errorBytes);
  ASSERT_TRUE(error);
  EXPECT_FALSE(ReturnedUnixFd(*error));
}

TEST(DbusWire, SkippingRefusesMalformedValues) {
  // Values the generic skip (used on header fields of unknown codes) must refuse.
  const struct {
    const char* what;
    // The byte strings are built with explicit lengths because they hold NULs. In the second case
    // the array claims 6 bytes while its string needs 4 + 3 + 1 = 8, which the data has but the
    // array does not.
    std::string signature, bytes;
  } kCases[] = {
      {"array longer than its data", "ay", std::string("\x10\0\0\0\1\2", 6)},
      {"element past the array's end", "as", std::string("\x06\0\0\0\x03\0\0\0abc\0", 12)},
      {"boolean other than 0 or 1", "b", std::string("\x02\0\0\0", 4)},
      {"variant holding two types", "v", std::string("\x02yy\0\1\1", 6)},
      {"unbalanced signature", "(ay", std::string(16, '\0')},
      {"empty structure", "()", std::string(16, '\0')},
      {"nesting too deep", std::string(40, 'a') + "y", std::string(256, '\0')},
      {"variants nested without end", "v", [] {
         // Each round adds a variant's signature, made of length 1, v and a NUL, so each variant
         // opens the next, 2000 deep in 6000 bytes.
         std::string b;
         for (int i = 0; i < 2000; ++i) b += std::string("\x01v\0", 3);
         return b;
       }()},
  };
  for (const auto& c : kCases) {
    Reader r(c.bytes, false);
    std::string_view signature = c.signature;
    // A value counts as refused if Skip fails or leaves bytes unread.
    EXPECT_FALSE(r.Skip(signature) && r.AtEnd()) << c.what;
  }
}

TEST(DbusWire, BusAddressesGiveTheirUnixSockets) {
  const struct {
    const char* address;
    // The flag is true for an abstract socket. Sockets keep the order of the address, while other
    // transports, empty entries and malformed ones give none.
    std::vector<SocketAddress> sockets;
  } kCases[] = {
      {"unix:path=/run/user/1000/bus", {{"/run/user/1000/bus", false}}},
      {"unix:abstract=/tmp/dbus-x,guid=0123abcd", {{"/tmp/dbus-x", true}}},
      {"unix:guid=1,path=/a", {{"/a", false}}},
      {"tcp:host=localhost,port=1;unix:path=/a;;unix:abstract=b;", {{"/a", false}, {"b", true}}},
      {"unix:path=/a%2cb%3Bc%25", {{"/a,b;c%", false}}},
      {"unix:path=/a%2", {}},
      {"unix:path=/a%zz", {}},
      {"unix:path=/a,abstract=b", {}},
      {"unix:path=", {}},
      {"unix:tmpdir=/tmp", {}},
      {"unix:path", {}},
      {"", {}},
      {"nonsense", {}},
  };
  // An escaped separator must not split the address: /a%2cb%3Bc%25 stays one path, /a,b;c%, with
  // hex digits taken in either case. A cut or non-hex escape drops the entry.
  for (const auto& c : kCases) EXPECT_EQ(ParseAddresses(c.address), c.sockets) << c.address;
}

}  // namespace
}  // namespace tovanta::dbus
