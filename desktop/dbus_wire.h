// The bus's message format: marshalling the few calls the desktop services need, and
// reading a message that came in (an untrusted input: every length and offset in it is
// checked against the bytes there before use). No socket here: pure enough to test alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovanta::dbus {

enum class MessageType : uint8_t { kInvalid = 0, kMethodCall = 1, kMethodReturn = 2, kError = 3, kSignal = 4 };

// The largest message we take in. Our replies are a few hundred bytes; a bigger one ends
// the connection instead of being buffered.
constexpr size_t kMaxMessageSize = 64 * 1024;
// Nesting of arrays plus structures (and variants) that a reader follows before refusing.
constexpr int kMaxNesting = 32;

// Appends values to a body (or a header) with the bus's alignment, little-endian.
class Writer {
 public:
  void Byte(uint8_t value);
  void Uint32(uint32_t value);
  void String(std::string_view value);      // 's' (and 'o', whose bytes are the same)
  void Signature(std::string_view value);   // 'g': a length byte, at most 255
  // Pads with zeros to a multiple of 'alignment' (from the start of the message).
  void Align(size_t alignment);
  // An array: Begin gives a mark to End, which fills in its length. 'elementAlignment' is
  // that of the element type (the padding before the first element is not counted).
  struct ArrayMark {
    size_t lengthAt, start;
  };
  ArrayMark BeginArray(size_t elementAlignment);
  void EndArray(ArrayMark mark);
  void Append(std::string_view bytes) { m_bytes.append(bytes); }

  const std::string& bytes() const { return m_bytes; }

 private:
  std::string m_bytes;
};

// A message to send: its header's fields (those left empty are not sent), the body's
// signature and its bytes (marshalled from offset 0 of a Writer: a body starts 8-aligned).
struct Outgoing {
  MessageType type = MessageType::kMethodCall;
  uint32_t serial = 1;
  std::optional<uint32_t> replySerial;
  std::string_view destination, path, interface, member, errorName;
  std::string_view signature;
  uint32_t unixFds = 0;
  std::string_view body;
};
std::string Marshal(const Outgoing& message);

// One message read in. 'body' views the bytes given to ParseMessage.
struct Message {
  MessageType type = MessageType::kInvalid;
  bool bigEndian = false;
  uint32_t serial = 0;
  std::optional<uint32_t> replySerial;
  std::string path, interface, member, errorName, destination, sender;
  std::string signature;
  uint32_t unixFds = 0;  // how many descriptors came with it
  std::string_view body;
};

// How many bytes the message starting in 'data' takes in all, from its first 16 bytes;
// 0 while fewer are there, nullopt when they cannot start a message or it would exceed
// kMaxMessageSize.
std::optional<size_t> MessageSize(std::string_view data);
// Reads the whole message that fills 'data' exactly (MessageSize bytes); nullopt when it
// is malformed: bad byte order, type or version, lengths beyond the data, padding that is
// not zero, a header field of the wrong type, a string without its terminating NUL, a
// reply without the serial it answers.
std::optional<Message> ParseMessage(std::string_view data);

// Reads values from a message's body in its byte order, each read checked: a read that
// does not fit, is misaligned or malformed returns nullopt and fails every later read.
class Reader {
 public:
  // 'data' starts 8-aligned in its message (a whole message, or a body).
  Reader(std::string_view data, bool bigEndian) : m_data(data), m_bigEndian(bigEndian) {}

  std::optional<uint8_t> Byte();
  std::optional<uint32_t> Uint32();
  std::optional<std::string_view> String();      // 's': no NUL inside, one after
  std::optional<std::string_view> ObjectPath();  // 'o': checked as a path too
  std::optional<std::string_view> Signature();   // 'g'
  // An array's length; the elements follow (after padding to 'elementAlignment') and end
  // at the returned offset.
  std::optional<size_t> BeginArray(size_t elementAlignment);
  // Skips one value of the single complete type at the start of 'signature', which is
  // advanced past it.
  bool Skip(std::string_view& signature, int depth = 0);
  bool Align(size_t alignment);

  size_t offset() const { return m_pos; }
  bool ok() const { return m_ok; }
  bool AtEnd() const { return m_ok && m_pos == m_data.size(); }

 private:
  std::optional<std::string_view> Text(size_t length);  // a string's bytes and its NUL
  bool Fail() { return m_ok = false; }
  bool Need(size_t bytes) const { return m_ok && bytes <= m_data.size() - m_pos; }

  std::string_view m_data;
  bool m_bigEndian;
  size_t m_pos = 0;
  bool m_ok = true;
};

// What the two replies the inhibitor waits for carry, where the message is that reply:
// a method return whose body is exactly one object path ('o'), or exactly one descriptor
// ('h': its index among the message's descriptors, checked to be one of them).
std::optional<std::string_view> ReturnedObjectPath(const Message& reply);
std::optional<uint32_t> ReturnedUnixFd(const Message& reply);

// Whether 'path' is a well-formed object path ("/" or "/a/b_1": no empty element).
bool IsObjectPath(std::string_view path);

}  // namespace tovanta::dbus
