// The save file: an [MS-NRBF] writer and reader for one SaveData object. See save_data.h.
#include "framework/save_data.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <variant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/services/data_folder.h"

namespace StandardAssets {
namespace save_file {
namespace {

// Record types.
enum : std::uint8_t {
  // These numbers are the bytes stored in the stream, so they cannot be renumbered. encode writes
  // four of them (0, 12, 5 and 11); the others matter to the reader.
  kSerializedStreamHeader = 0,
  kClassWithId = 1,
  kSystemClassWithMembers = 2,
  kClassWithMembers = 3,
  kSystemClassWithMembersAndTypes = 4,
  kClassWithMembersAndTypes = 5,
  kBinaryObjectString = 6,
  kBinaryArray = 7,
  kMemberPrimitiveTyped = 8,
  kMemberReference = 9,
  kObjectNull = 10,
  kMessageEnd = 11,
  kBinaryLibrary = 12,
  // The two null runs differ in the width of their count: one byte here, a 32-bit integer for
  // kObjectNullMultiple.
  kObjectNullMultiple256 = 13,
  kObjectNullMultiple = 14,
  kArraySinglePrimitive = 15,
  kArraySingleObject = 16,
  kArraySingleString = 17,
};
// Binary types of members.
enum : std::uint8_t { kPrimitive = 0, kString = 1, kObject = 2, kSystemClass = 3, kClass = 4,
                      // The binary type decides what extra information readClassInfo reads for a
                      // member: a primitive type byte for kPrimitive and kPrimitiveArray, a class
                      // name for kSystemClass, a class name and library id for kClass, and nothing
                      // for the other four.
                      kObjectArray = 5, kStringArray = 6, kPrimitiveArray = 7 };
// Primitive types.
enum : std::uint8_t { kBoolean = 1, kByte = 2, kChar = 3, kDecimal = 5, kDouble = 6, kInt16 = 7,
                      // The value 4 is left out on purpose: the format assigns no primitive type
                      // to it, and primitiveName has "?" in that place.
                      kInt32 = 8, kInt64 = 9, kSByte = 10, kSingle = 11, kTimeSpan = 12,
                      kDateTime = 13, kUInt16 = 14, kUInt32 = 15, kUInt64 = 16, kNull = 17,
                      kStringPrimitive = 18 };


// ---- writing

constexpr std::uint8_t primitiveTypeOf(bool) { return kBoolean; }
// Overload resolution on the member's C++ type picks the type byte, and Writer::value picks the
// matching encoding the same way. A new member of type double, say, makes both calls ambiguous and
// does not compile until overloads are added, together with a StreamReader::take.
constexpr std::uint8_t primitiveTypeOf(std::int32_t) { return kInt32; }

// Appends values to a growing byte vector with no framing of its own, so the order of the calls in
// encode is the file layout.
class Writer {
 public:
  std::vector<unsigned char> bytes;
  void u8(std::uint8_t v) { bytes.push_back(v); }
  void value(bool v) { u8(v ? 1 : 0); }
  void value(std::int32_t v) { i32(v); }
  void i32(std::int32_t v) {
    // Goes through unsigned so that the shifts work on the plain bit pattern. The lowest byte
    // comes first: 1 becomes 01 00 00 00 and -1 becomes FF FF FF FF.
    auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(u >> (8 * i)));
  }
  void string(const std::string& s) {
    std::size_t n = s.size();
    // The lowest 7 bits go first, and the high bit says that more follow. A length of 300 gives
    // 0xAC (0x2C with the high bit) and then 0x02. Testing at the end of the loop makes an empty
    // string still write its one zero byte.
    do {  // 7-bit variable-length length prefix
      std::uint8_t b = n & 0x7F;
      n >>= 7;
      if (n) b |= 0x80;
      bytes.push_back(b);
    } while (n);
    bytes.insert(bytes.end(), s.begin(), s.end());
  }
};

// ---- reading

struct Damaged : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The array is indexed by the primitive type number, so its order must follow the enum above.
// Numbers past the end give "?", which lets error messages name a type taken straight from the
// stream.
const char* primitiveName(std::uint8_t t) {
  static const char* const names[] = {"?", "Boolean", "Byte", "Char", "?", "Decimal", "Double",
                                      "Int16", "Int32", "Int64", "SByte", "Single", "TimeSpan",
                                      "DateTime", "UInt16", "UInt32", "UInt64", "Null", "String"};
  return t < sizeof names / sizeof names[0] ? names[t] : "?";
}

// A cursor over bytes it does not own: the vector must outlive the reader. All reads go through
// take, so the bounds check there covers them all.
class Reader {
 public:
  explicit Reader(const std::vector<unsigned char>& b) : b_(b) {}
  std::size_t pos() const { return pos_; }
  std::size_t left() const { return b_.size() - pos_; }
  bool atEnd() const { return pos_ >= b_.size(); }

  const unsigned char* take(std::size_t n, const char* what) {
    // pos_ never passes the size, so this subtraction cannot wrap, whereas pos_ + n could for a
    // huge n. A failed check leaves the position where it was.
    if (b_.size() - pos_ < n)
      throw Damaged(std::string("truncated: ") + what + " at byte " + std::to_string(pos_) +
                    " needs " + std::to_string(n) + " bytes, " + std::to_string(b_.size() - pos_) +
                    " left");
    const unsigned char* p = b_.data() + pos_;
    pos_ += n;
    return p;
  }
  std::uint8_t u8(const char* what) { return *take(1, what); }
  std::int32_t i32(const char* what) {
    const unsigned char* p = take(4, what);
    // Each byte is widened to 32 bits before its shift, and the bytes are joined lowest first
    // whatever the byte order of the machine. This mirrors Writer::i32.
    std::uint32_t u = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                      std::uint32_t(p[3]) << 24;
    return static_cast<std::int32_t>(u);
  }
  std::string string(const char* what) {
    std::uint32_t n = 0;
    for (int i = 0;; ++i) {
      // Five groups of 7 bits cover a 32-bit length. Refusing a sixth byte also keeps the shift
      // below at 28 or less, within the width of the integer.
      if (i == 5) throw Damaged(std::string("bad length of ") + what + " at byte " + std::to_string(pos_));
      std::uint8_t b = u8(what);
      n |= std::uint32_t(b & 0x7F) << (7 * i);
      if (!(b & 0x80)) break;
    }
    // The length is checked against the bytes left before any string is allocated, so a damaged
    // length of gigabytes ends in an error instead of a huge allocation.
    const unsigned char* p = take(n, what);
    return std::string(reinterpret_cast<const char*>(p), n);
  }

 private:
  const std::vector<unsigned char>& b_;
  std::size_t pos_ = 0;
};

// A member value that this reader can use: a primitive, or something else (kept as absent).
using Value = std::variant<std::monostate, bool, std::int64_t, double, std::string>;

// The three vectors run in parallel, one entry per member, and the two type vectors stay empty
// when hasTypes is false. It is kept by object id so that later kClassWithId records can reuse the
// layout.
struct ClassInfo {
  std::string name;
  std::vector<std::string> members;
  std::vector<std::uint8_t> binaryTypes;
  std::vector<std::uint8_t> primitiveTypes;  // for primitive members and primitive arrays
  bool hasTypes = true;
};

// One object as read, holding its primitive members and no others. The type byte is stored beside
// each value because several types share a variant alternative: Int16 and Int32 are both held as
// std::int64_t.
struct ObjectRead {
  std::int32_t id = 0;
  std::string className;
  std::map<std::string, std::pair<std::uint8_t, Value>> primitives;  // name -> (type, value)
};

// Walks the stream once from the front, collecting classes and objects by id, and picks out the
// root object at the end. Records carry no total length, so even unwanted ones must be parsed
// field by field to find where the next begins. Errors are thrown as Damaged and turned into a
// result by decode.
class StreamReader {
 public:
  explicit StreamReader(const std::vector<unsigned char>& bytes) : r_(bytes) {}

  // Meant to be called once for each StreamReader, as the position and the collected records are
  // not reset.
  Decoded run() {
    Decoded out;
    std::uint8_t first = r_.u8("record type");
    if (first != kSerializedStreamHeader)
      throw Damaged("not a serialisation stream (first record type " + std::to_string(first) + ")");
    rootId_ = r_.i32("root id");
    r_.i32("header id");
    std::int32_t major = r_.i32("major version"), minor = r_.i32("minor version");
    if (major != 1 || minor != 0)
      throw Damaged("unsupported format version " + std::to_string(major) + "." + std::to_string(minor));
    // The message end is required: without it the next u8 runs out of bytes and throws. Bytes
    // after it are not looked at.
    for (;;) {
      std::size_t at = r_.pos();
      std::uint8_t type = r_.u8("record type");
      if (type == kMessageEnd) break;
      readRecord(type, at);
    }
    // The root is looked up after the whole stream has been read, because its id is given in the
    // header, before any object is known, and nested objects land in the same map.
    auto it = objects_.find(rootId_);
    if (it == objects_.end()) throw Damaged("no root object (id " + std::to_string(rootId_) + ")");
    const ObjectRead& root = it->second;
    if (root.className != kClassName)
      throw Damaged("holds an object of class \"" + root.className + "\", not " + kClassName);
    SaveData d;
    // The bounds are dropped here, so a decoded record can still hold out-of-range numbers; read
    // applies keepInRange afterwards. The type of each member selects the take overload and with
    // it the type demanded of the stream.
    SaveData::members(d, [&](const char* name, auto& value, auto... /*range*/) { take(root, name, value); });
    out.ok = true;
    out.data = d;
    return out;
  }

 private:
  // Members absent from the stream keep the fresh record's values.
  static const std::pair<std::uint8_t, Value>* member(const ObjectRead& o, const char* name) {
    auto it = o.primitives.find(name);
    return it == o.primitives.end() ? nullptr : &it->second;
  }
  void take(const ObjectRead& o, const char* name, bool& out) {
    if (auto* m = member(o, name)) {
      // The type is compared before std::get: primitive stores a bool for kBoolean, so the get
      // below cannot meet another alternative.
      if (m->first != kBoolean)
        throw Damaged(std::string("member ") + name + " is " + primitiveName(m->first) + ", expected Boolean");
      out = std::get<bool>(m->second);
    }
  }
  void take(const ObjectRead& o, const char* name, std::int32_t& out) {
    if (auto* m = member(o, name)) {
      if (m->first != kInt32)
        throw Damaged(std::string("member ") + name + " is " + primitiveName(m->first) + ", expected Int32");
      // Narrowing loses nothing, since a value tagged kInt32 was widened from 32 bits in
      // primitive.
      out = static_cast<std::int32_t>(std::get<std::int64_t>(m->second));
    }
  }

  // Reads one value of the given type and moves past exactly its bytes. Callers that ignore the
  // result rely on that movement. Apart from kNull, each accepted type takes at least one byte,
  // which the array length check in readRecord depends on.
  Value primitive(std::uint8_t type) {
    switch (type) {
      case kBoolean: {
        std::uint8_t b = r_.u8("Boolean value");
        if (b > 1) throw Damaged("Boolean value " + std::to_string(b) + " at byte " + std::to_string(r_.pos() - 1));
        return b == 1;
      }
      case kByte: return std::int64_t(r_.u8("Byte value"));
      case kSByte: return std::int64_t(static_cast<std::int8_t>(r_.u8("SByte value")));
      case kChar: {
        std::uint8_t lead = r_.u8("Char value");
        // A Char is stored as UTF-8, so its first byte tells the length: 0x41 has no further
        // bytes, 0xC3 one, 0xE2 two and 0xF0 three. The character is stepped over and kept as
        // absent.
        int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
        r_.take(std::size_t(extra), "Char value");
        return std::monostate{};
      }
      case kInt16: case kUInt16: {
        const unsigned char* p = r_.take(2, "Int16 value");
        std::uint16_t u = std::uint16_t(p[0] | p[1] << 8);
        return type == kInt16 ? std::int64_t(static_cast<std::int16_t>(u)) : std::int64_t(u);
      }
      case kInt32: return std::int64_t(r_.i32("Int32 value"));
      case kUInt32: return std::int64_t(static_cast<std::uint32_t>(r_.i32("UInt32 value")));
      case kSingle: {
        const unsigned char* p = r_.take(4, "Single value");
        float f;
        // Copied with memcpy because the bytes may lie at any offset, where reading through a
        // float pointer could be misaligned.
        std::memcpy(&f, p, 4);
        return double(f);
      }
      case kDouble: {
        const unsigned char* p = r_.take(8, "Double value");
        double d;
        std::memcpy(&d, p, 8);
        return d;
      }
      case kInt64: case kUInt64: case kTimeSpan: case kDateTime: {
        const unsigned char* p = r_.take(8, "64-bit value");
        std::int64_t v;
        std::memcpy(&v, p, 8);
        return v;
      }
      // A Decimal is stored as length-prefixed text, so it is read just like a string.
      case kDecimal: case kStringPrimitive: return r_.string("text value");
      case kNull: return std::monostate{};
      default:
        throw Damaged("unknown primitive type " + std::to_string(type) + " at byte " + std::to_string(r_.pos()));
    }
  }

  // The layout is grouped by kind, not by member: all names, then all binary types, then the extra
  // information of each member in turn, and last the library id, which system classes lack. Hence
  // the separate loops, whose order must stay.
  ClassInfo readClassInfo(bool withTypes, bool systemClass) {
    ClassInfo c;
    c.name = r_.string("class name");
    std::int32_t count = r_.i32("member count");
    if (count < 0 || count > 4096) throw Damaged("bad member count " + std::to_string(count));
    for (int i = 0; i < count; ++i) c.members.push_back(r_.string("member name"));
    c.hasTypes = withTypes;
    if (withTypes) {
      for (int i = 0; i < count; ++i) c.binaryTypes.push_back(r_.u8("binary type"));
      // Filled with 0 so that indexes match the members even where no primitive type is given.
      c.primitiveTypes.assign(std::size_t(count), 0);
      for (int i = 0; i < count; ++i) {
        switch (c.binaryTypes[std::size_t(i)]) {
          case kPrimitive: case kPrimitiveArray:
            c.primitiveTypes[std::size_t(i)] = r_.u8("primitive type");
            // A value that takes no bytes would let a tiny file stand for endless records.
            if (c.primitiveTypes[std::size_t(i)] == kNull) throw Damaged("member of primitive type Null");
            break;
          case kSystemClass: r_.string("member class name"); break;
          case kClass: r_.string("member class name"); r_.i32("member library id"); break;
          case kString: case kObject: case kObjectArray: case kStringArray: break;
          default: throw Damaged("unknown binary type " + std::to_string(c.binaryTypes[std::size_t(i)]));
        }
      }
    }
    if (!systemClass) r_.i32("library id");
    return c;
  }

  // Reads the values of one object in the order its class declares them. Primitive members are
  // bare bytes with no record type in front, while other members are full records that may nest
  // further objects.
  void readMembers(std::int32_t id, const ClassInfo& c) {
    // Without types nothing tells whether a member is a bare value or a record, nor how long it
    // is, so the rest of the stream could not be located.
    if (!c.hasTypes)
      throw Damaged("class \"" + c.name + "\" is given without member types, which this reader cannot follow");
    ObjectRead o;
    o.id = id;
    o.className = c.name;
    std::int64_t nullsToSkip = 0;
    for (std::size_t i = 0; i < c.members.size(); ++i) {
      if (c.binaryTypes[i] == kPrimitive) {
        std::uint8_t t = c.primitiveTypes[i];
        Value v = primitive(t);
        // If a class lists the same member name twice, the later value replaces the earlier one.
        o.primitives[c.members[i]] = {t, std::move(v)};
        continue;
      }
      // Still inside a run of nulls: this member has no bytes of its own. Primitive members were
      // handled above and do not use up the run.
      if (nullsToSkip > 0) {
        --nullsToSkip;
        continue;
      }
      std::size_t at = r_.pos();
      std::uint8_t type = r_.u8("member record type");
      if (type == kObjectNullMultiple256 || type == kObjectNullMultiple) {
        std::int64_t n = type == kObjectNullMultiple256 ? r_.u8("null count") : r_.i32("null count");
        if (n < 1) throw Damaged("bad null count " + std::to_string(n) + " at byte " + std::to_string(at));
        // The run includes the current member. A count of 3 covers this one and leaves 2 further
        // non-primitive members to pass over without reading.
        nullsToSkip = n - 1;
        continue;
      }
      readRecord(type, at);
    }
    // Stored once all members are read, so nested objects enter the map before the one that
    // contains them. Objects with id 0 are not kept, and a repeated id replaces the earlier
    // object.
    if (id != 0) objects_[id] = std::move(o);
  }

  // Reads the rest of one record whose type byte has been consumed; `at` is the position of that
  // byte, used in messages. It calls itself through readMembers and through object arrays, and
  // keeps nothing but class layouts and objects.
  void readRecord(std::uint8_t type, std::size_t at) {
    // Bounds the recursion so that a deeply nested stream cannot exhaust the stack: 64 levels pass
    // and the 65th throws. The throw skips the decrement at the end, which does not matter because
    // it abandons the whole read.
    if (++depth_ > 64) throw Damaged("records nested too deeply");
    switch (type) {
      case kBinaryLibrary:
        r_.i32("library id");
        r_.string("library name");
        break;
      case kClassWithMembersAndTypes:
      case kSystemClassWithMembersAndTypes:
      case kClassWithMembers:
      case kSystemClassWithMembers: {
        std::int32_t id = r_.i32("object id");
        bool withTypes = type == kClassWithMembersAndTypes || type == kSystemClassWithMembersAndTypes;
        bool system = type == kSystemClassWithMembersAndTypes || type == kSystemClassWithMembers;
        ClassInfo c = readClassInfo(withTypes, system);
        // Registered before the members are read, so that an object nested among them can already
        // refer to this class by id.
        classes_[id] = c;
        readMembers(id, c);
        break;
      }
      case kClassWithId: {
        std::int32_t id = r_.i32("object id");
        std::int32_t metadata = r_.i32("metadata id");
        // The metadata id is the object id of an earlier record that spelled the class out; a
        // reference to a later one is refused.
        auto it = classes_.find(metadata);
        if (it == classes_.end()) throw Damaged("class of object " + std::to_string(id) + " is not defined");
        readMembers(id, it->second);
        break;
      }
      case kBinaryObjectString:
        r_.i32("object id");
        r_.string("text");
        break;
      case kMemberPrimitiveTyped: {
        std::uint8_t t = r_.u8("primitive type");
        // The value is dropped; the call is needed to move past its bytes.
        primitive(t);
        break;
      }
      case kMemberReference:
        r_.i32("reference id");
        break;
      case kObjectNull:
        break;
      case kObjectNullMultiple256:
        r_.u8("null count");
        break;
      case kObjectNullMultiple:
        r_.i32("null count");
        break;
      case kArraySinglePrimitive: {
        r_.i32("object id");
        std::int32_t n = r_.i32("array length");
        std::uint8_t t = r_.u8("primitive type");
        // Every element takes a byte at least: a length beyond the bytes left is damage.
        if (n < 0 || std::size_t(n) > r_.left()) throw Damaged("bad array length " + std::to_string(n));
        // Null elements take no bytes, so the length check above would not bound the loop below.
        if (t == kNull) throw Damaged("an array of Null values at byte " + std::to_string(at));
        for (std::int32_t i = 0; i < n; ++i) primitive(t);
        break;
      }
      case kArraySingleObject:
      case kArraySingleString: {
        r_.i32("object id");
        std::int32_t n = r_.i32("array length");
        if (n < 0) throw Damaged("bad array length");
        // Every element record takes a byte at least, and a run of nulls stays within the array.
        for (std::int64_t i = 0; i < n;) {
          std::size_t elemAt = r_.pos();
          std::uint8_t et = r_.u8("array element record type");
          if (et == kObjectNullMultiple256 || et == kObjectNullMultiple) {
            std::int64_t k = et == kObjectNullMultiple256 ? r_.u8("null count") : r_.i32("null count");
            // `n - i` is the number of elements still open. In an array of 5 with 3 already read,
            // a run of 2 is accepted and a run of 3 is refused; a run of 0 is refused because it
            // would not advance.
            if (k < 1 || k > n - i)
              throw Damaged("bad null count " + std::to_string(k) + " at byte " + std::to_string(elemAt));
            i += k;
            continue;
          }
          readRecord(et, elemAt);
          ++i;
        }
        break;
      }
      default:
        // With no length to skip by, a record of another type ends the read. A message end
        // standing where a member or element is due also arrives here.
        throw Damaged("unsupported record type " + std::to_string(type) + " at byte " + std::to_string(at));
    }
    --depth_;
  }

  Reader r_;
  std::int32_t rootId_ = 0;
  std::map<std::int32_t, ClassInfo> classes_;
  std::map<std::int32_t, ObjectRead> objects_;
  int depth_ = 0;
};

}  // namespace

// Writes the fixed layout in a single pass. With the five present members the result is 167 bytes.
std::vector<unsigned char> encode(const SaveData& d) {
  Writer w;
  // Serialisation header: root id 1, header id -1, version 1.0.
  w.u8(kSerializedStreamHeader);
  // The root id must equal the object id written after the class record type below, as run finds
  // the record through it.
  w.i32(1);
  w.i32(-1);
  w.i32(1);
  w.i32(0);
  // The library that defines the class.
  w.u8(kBinaryLibrary);
  // This id and the one written after the member types must agree, as they tie the class to its
  // library.
  w.i32(2);
  w.string(kLibraryName);
  // The class, its members and their types (all primitive), then the library's id.
  std::int32_t count = 0;
  // The count precedes the names in the file, so the members are visited once just to count them.
  // The trailing `auto...` lets one lambda accept both the Boolean and the Int32 form of the
  // visit.
  SaveData::members(d, [&](const char*, auto&, auto...) { ++count; });
  w.u8(kClassWithMembersAndTypes);
  w.i32(1);
  w.string(kClassName);
  w.i32(count);
  SaveData::members(d, [&](const char* name, auto&, auto...) { w.string(name); });
  for (std::int32_t i = 0; i < count; ++i) w.u8(kPrimitive);
  SaveData::members(d, [&](const char*, auto& value, auto...) { w.u8(primitiveTypeOf(value)); });
  w.i32(2);
  // The values.
  SaveData::members(d, [&](const char*, auto& value, auto...) { w.value(value); });
  w.u8(kMessageEnd);
  // The vector is a member of a local object, so a plain return would copy it; the explicit move
  // avoids that.
  return std::move(w.bytes);
}

// Turns every Damaged into a result with ok false and a fresh record, so no half-filled data
// escapes. Other exceptions, such as a failed allocation, pass through to the caller.
Decoded decode(const std::vector<unsigned char>& bytes) {
  if (bytes.empty()) return Decoded{false, SaveData{}, "the file is empty"};
  try {
    return StreamReader(bytes).run();
  } catch (const Damaged& e) {
    return Decoded{false, SaveData{}, e.what()};
  }
}

namespace {

// Reads a regular file of at most kMaxFileSize bytes. A FIFO, a device or a folder is refused
// before it is opened (opening a FIFO would wait for a writer); `tooBig` is set for a larger file.
std::optional<std::vector<unsigned char>> readBounded(const std::string& path, std::string& error, bool& tooBig) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    error = path + " is not a regular file";
    return std::nullopt;
  }
  // O_NONBLOCK keeps the open from waiting should the path have become a FIFO since the check
  // above.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::vector<unsigned char> bytes;
  unsigned char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal arriving before any data was read is not a failure, so the read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read " + path + ": " + std::strerror(errno);
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    // Counted on the bytes actually read rather than the size from stat, so a file that grows
    // meanwhile stays bounded. Exactly 1048576 bytes are accepted. When tooBig is set the vector
    // holds just the first part, which the caller must not decode.
    if (bytes.size() + std::size_t(n) > kMaxFileSize) {
      tooBig = true;
      break;
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  return bytes;
}

}  // namespace
}  // namespace save_file

// A value outside its bounds moves to the nearer end: a currentBlobEv of 9 becomes 6 and a level
// of -3 becomes 0. Values within bounds, ends included, give no warning.
std::vector<std::string> keepInRange(SaveData& d) {
  std::vector<std::string> warnings;
  auto keep = [&](const char* name, std::int32_t& v, std::int32_t lo, std::int32_t hi) {
    if (v >= lo && v <= hi) return;
    std::int32_t kept = v < lo ? lo : hi;
    warnings.push_back(std::string(name) + " " + std::to_string(v) + " is out of range (" + std::to_string(lo) +
                       " to " + std::to_string(hi) + "); " + std::to_string(kept) + " is used");
    // Assigned after the warning is built, because the message quotes the old value.
    v = kept;
  };
  SaveData::members(d, [&](const char* name, auto& value, auto... range) {
    // Members with bounds pass two extra arguments. Boolean members pass none, and the
    // compile-time test removes a call to keep that would not compile for them.
    if constexpr (sizeof...(range) == 2) keep(name, value, range...);
  });
  return warnings;
}

namespace save_file {

LoadResult read(const std::string& path) {
  LoadResult out;
  struct stat st {};
  // lstat looks at the link itself, so a link whose target is gone does not count as missing; it
  // goes on to readBounded and is reported as unreadable.
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return out;
  std::string error;
  bool tooBig = false;
  auto bytes = readBounded(path, error, tooBig);
  if (!bytes) {
    out.status = LoadStatus::unreadable;
    out.error = error;
    return out;
  }
  // tooBig is tested first because the bytes are then incomplete, and decoding them would report a
  // misleading truncation.
  Decoded d = tooBig ? Decoded{false, SaveData{}, "larger than " + std::to_string(kMaxFileSize) + " bytes"}
                     : decode(*bytes);
  if (d.ok) {
    out.status = LoadStatus::loaded;
    out.data = d.data;
    out.warnings = keepInRange(out.data);
    return out;
  }
  out.status = LoadStatus::damaged;
  out.error = d.error;
  return out;
}

LoadResult load(const std::string& path) {
  LoadResult out = read(path);
  // An unreadable file stays in place: its contents were not seen, so nothing shows that they are
  // damaged.
  if (out.status != LoadStatus::damaged) return out;
  std::string kept = path + ".damaged";
  // Tries "<path>.damaged", then "-2", "-3" and so on until a name is free. If the move then
  // fails, keptAs stays empty and the reason is added to the error.
  for (int n = 2; engine::services::fileExists(kept); ++n) kept = path + ".damaged-" + std::to_string(n);
  std::string moveError;
  if (engine::services::moveFile(path, kept, &moveError))
    out.keptAs = kept;
  else
    out.error += "; " + moveError;
  return out;
}

// The whole record is encoded in memory before the file is touched.
bool store(const std::string& path, const SaveData& data, std::string* error) {
  return engine::services::writeFileAtomically(path, encode(data), error);
}

}  // namespace save_file
}  // namespace StandardAssets
