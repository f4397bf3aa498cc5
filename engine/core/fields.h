// Field descriptions: each component, asset and data record describes its fields once,
//
//   void Rigidbody::describe(Fields& f) { f("mass", mass); f("isKinematic", kinematic); }
//
// and the same function serves loading from files and writing them. Supported field types:
// bool, integers, float, double, std::string, Vec2/Vec3/Vec4, Quat (four numbers x, y, z, w, or
// three Euler degrees), Color ([r, g, b, a] or "#RRGGBB[AA]"), enumerations (by name when
// EnumNames<E> is specialised, else by number), Ref<T> to objects and components of the same
// file (by id), std::shared_ptr<A> to assets (by name), std::vector of any of these, and
// records with a describe(Fields&) member of their own (nested JSON objects).
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/resources.h"
#include "engine/core/scene_object.h"

namespace engine {

class World;
class SceneObject;
class Component;
class Asset;
class ResourceStore;

using Json = nlohmann::json;

// Specialise to read and write an enumeration by name: names[i] is the name of value i.
template <class E>
struct EnumNames {
  static constexpr std::span<const char* const> names{};
};

// Resolves ids and reports errors while a file is read.
class LoadContext {
 public:
  LoadContext(World* world, ResourceStore* resources, std::string file)
      : world(world), resources(resources), file(std::move(file)) {}

  World* world;
  ResourceStore* resources;
  std::string file;
  std::string objectName;  // object being read, for messages
  std::string fieldPath;   // field being read, for messages
  std::unordered_map<std::int64_t, Object*> ids;
  std::vector<Object*> externals;             // targets of {"external": k} (copies of live objects)
  std::vector<std::function<void()>> fixups;  // run once every object of the file exists
  int errorCount = 0;

  // Logs "<file>: object '<name>', field '<field>': <message>" as an error.
  void error(const std::string& message);
  Object* lookup(const Json& value);  // nullptr (and an error) when the id is unknown
  void resolve();                     // runs the fixups
};

// Gives ids to the objects of the tree being written.
class SaveContext {
 public:
  std::unordered_map<const Object*, std::int64_t> ids;
  std::vector<Object*>* externals = nullptr;  // when set, outside references are kept by pointer
  Json reference(const Object* target);
};

class Fields {
 public:
  virtual ~Fields() = default;
  virtual bool reading() const = 0;

  template <class T>
  void operator()(const char* name, T& value);

  struct Binding {
    std::function<void(const Json&, LoadContext&)> read;
    std::function<Json(SaveContext&)> write;
  };

 protected:
  virtual void visit(const char* name, Binding binding) = 0;
};

// Reads fields from a JSON object; reports unknown keys (except the reserved ones) afterwards.
class JsonFieldReader : public Fields {
 public:
  JsonFieldReader(const Json& object, LoadContext& ctx) : object_(object), ctx_(ctx) {}
  bool reading() const override { return true; }
  // Reports every key of the object that no field took, other than those listed.
  void reportUnknown(std::initializer_list<const char*> reserved);

 protected:
  void visit(const char* name, Binding binding) override;

 private:
  const Json& object_;
  LoadContext& ctx_;
  std::vector<std::string> seen_;
};

class JsonFieldWriter : public Fields {
 public:
  explicit JsonFieldWriter(SaveContext& ctx) : ctx_(ctx) {}
  bool reading() const override { return false; }
  Json& result() { return out_; }

 protected:
  void visit(const char* name, Binding binding) override;

 private:
  Json out_ = Json::object();
  SaveContext& ctx_;
};

// ---- codecs

namespace fields_detail {
void readNumber(const Json& j, double& out, LoadContext& ctx);
void readBool(const Json& j, bool& out, LoadContext& ctx);
void readString(const Json& j, std::string& out, LoadContext& ctx);
void readFloats(const Json& j, float* out, int n, LoadContext& ctx);
void readQuat(const Json& j, Quat& out, LoadContext& ctx);
void readColor(const Json& j, Color& out, LoadContext& ctx);
std::shared_ptr<Asset> loadAsset(const Json& j, LoadContext& ctx, const char* typeName);
Json assetName(const Asset* asset);
SceneObject* asSceneObject(Object* o);
// Reads a number into `out` only when it fits: whole and within range for integers, finite
// and within range for floats (the check comes before the conversion, which would otherwise be
// undefined). Returns whether `out` was set.
template <class T>
bool readInRange(const Json& j, T& out, LoadContext& ctx) {
  if (!j.is_number() && !j.is_boolean()) {
    double ignored = 0;
    readNumber(j, ignored, ctx);  // reports what was found
    return false;
  }
  if constexpr (std::is_same_v<T, bool>) {
    readBool(j, out, ctx);
    return true;
  } else if constexpr (std::is_integral_v<T>) {
    if (j.is_number_unsigned() || (j.is_number_integer() && j.get<std::int64_t>() >= 0)) {
      std::uint64_t u = j.get<std::uint64_t>();
      if (u <= std::uint64_t(std::numeric_limits<T>::max())) {
        out = static_cast<T>(u);
        return true;
      }
    } else if (j.is_number_integer()) {
      std::int64_t i = j.get<std::int64_t>();
      if (std::is_signed_v<T> && i >= std::int64_t(std::numeric_limits<T>::min())) {
        out = static_cast<T>(i);
        return true;
      }
    } else {
      double d = 0;
      readNumber(j, d, ctx);
      // The bounds are powers of two, exact in a double.
      const double lo = double(std::numeric_limits<T>::min());
      const double hi = 2.0 * double(std::numeric_limits<T>::max() / 2 + 1);
      if (d == std::floor(d) && d >= lo && d < hi) {
        out = static_cast<T>(d);
        return true;
      }
      if (d != std::floor(d)) {
        ctx.error("expected a whole number, got " + j.dump());
        return false;
      }
    }
    ctx.error("expected a whole number from " + std::to_string(std::numeric_limits<T>::min()) + " to " +
              std::to_string(std::numeric_limits<T>::max()) + ", got " + j.dump());
    return false;
  } else {
    double d = 0;
    readNumber(j, d, ctx);
    if (!(std::fabs(d) <= double(std::numeric_limits<T>::max()))) {
      ctx.error("expected a number within the range of the field, got " + j.dump());
      return false;
    }
    out = static_cast<T>(d);
    return true;
  }
}
template <class T>
constexpr bool hasDescribe = requires(T& t, Fields& f) { t.describe(f); };
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsRef : std::false_type {};
template <class T>
struct IsRef<Ref<T>> : std::true_type {};
template <class T>
struct IsShared : std::false_type {};
template <class T>
struct IsShared<std::shared_ptr<T>> : std::true_type {};
}  // namespace fields_detail

template <class T>
struct FieldCodec {
  static void read(const Json& j, T& v, LoadContext& ctx) {
    using namespace fields_detail;
    if constexpr (std::is_same_v<T, Json>) {
      v = j;
    } else if constexpr (std::is_same_v<T, bool>) {
      readBool(j, v, ctx);
    } else if constexpr (std::is_enum_v<T>) {
      auto names = EnumNames<T>::names;
      if (j.is_string() && !names.empty()) {
        for (std::size_t i = 0; i < names.size(); ++i)
          if (j.get<std::string>() == names[i]) {
            v = T(i);
            return;
          }
        ctx.error("unknown value \"" + j.get<std::string>() + "\"");
      } else {
        using U = std::underlying_type_t<T>;
        U u{};
        if (readInRange(j, u, ctx)) v = T(u);
      }
    } else if constexpr (std::is_arithmetic_v<T>) {
      readInRange(j, v, ctx);
    } else if constexpr (std::is_same_v<T, std::string>) {
      readString(j, v, ctx);
    } else if constexpr (std::is_same_v<T, Vec2>) {
      readFloats(j, &v.x, 2, ctx);
    } else if constexpr (std::is_same_v<T, Vec3>) {
      readFloats(j, &v.x, 3, ctx);
    } else if constexpr (std::is_same_v<T, Vec4>) {
      readFloats(j, &v.x, 4, ctx);
    } else if constexpr (std::is_same_v<T, Quat>) {
      readQuat(j, v, ctx);
    } else if constexpr (std::is_same_v<T, Color>) {
      readColor(j, v, ctx);
    } else if constexpr (IsRef<T>::value) {
      using Target = std::remove_pointer_t<decltype(v.get())>;
      if (j.is_null()) {
        v = nullptr;
        return;
      }
      T* slot = &v;
      Json id = j;
      std::string where = ctx.objectName, field = ctx.fieldPath;
      ctx.fixups.push_back([slot, id, where, field, &ctx] {
        std::string savedObject = ctx.objectName, savedField = ctx.fieldPath;
        ctx.objectName = where;
        ctx.fieldPath = field;
        Object* o = ctx.lookup(id);
        Target* target = nullptr;
        if (o) {
          if constexpr (std::is_same_v<Target, SceneObject>) {
            target = asSceneObject(o);
          } else {
            target = dynamic_cast<Target*>(o);
            if (!target)
              if (SceneObject* so = asSceneObject(o)) target = so->template getComponent<Target>();
          }
          if (!target) ctx.error("reference " + id.dump() + " is not of the expected kind");
        }
        *slot = target;
        ctx.objectName = savedObject;
        ctx.fieldPath = savedField;
      });
    } else if constexpr (IsShared<T>::value) {
      using A = typename T::element_type;
      auto asset = loadAsset(j, ctx, A::typeNameOf());
      v = std::dynamic_pointer_cast<A>(asset);
      if (asset && !v) ctx.error("asset \"" + asset->name + "\" is not a " + A::typeNameOf());
    } else if constexpr (IsVector<T>::value) {
      using E = typename T::value_type;
      if (!j.is_array()) {
        ctx.error("expected a list");
        return;
      }
      v.clear();
      v.reserve(j.size());  // refs point into the elements: no reallocation after this
      for (std::size_t i = 0; i < j.size(); ++i) {
        v.emplace_back();
        std::string saved = ctx.fieldPath;
        ctx.fieldPath += '[';
        ctx.fieldPath += std::to_string(i);
        ctx.fieldPath += ']';
        FieldCodec<E>::read(j[i], v.back(), ctx);
        ctx.fieldPath = saved;
      }
    } else if constexpr (hasDescribe<T>) {
      if (j.is_null()) return;
      if (!j.is_object()) {
        ctx.error("expected an object");
        return;
      }
      JsonFieldReader reader(j, ctx);
      v.describe(reader);
      reader.reportUnknown({});
    } else {
      static_assert(sizeof(T) == 0, "no codec for this field type");
    }
  }

  static Json write(const T& v, SaveContext& ctx) {
    using namespace fields_detail;
    if constexpr (std::is_same_v<T, Json>) {
      return v;
    } else if constexpr (std::is_enum_v<T>) {
      auto names = EnumNames<T>::names;
      auto i = static_cast<std::size_t>(v);
      if (!names.empty() && i < names.size()) return names[i];
      return static_cast<std::int64_t>(v);
    } else if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
      return v;
    } else if constexpr (std::is_same_v<T, Vec2>) {
      return Json::array({v.x, v.y});
    } else if constexpr (std::is_same_v<T, Vec3>) {
      return Json::array({v.x, v.y, v.z});
    } else if constexpr (std::is_same_v<T, Vec4>) {
      return Json::array({v.x, v.y, v.z, v.w});
    } else if constexpr (std::is_same_v<T, Quat>) {
      return Json::array({v.x, v.y, v.z, v.w});
    } else if constexpr (std::is_same_v<T, Color>) {
      return Json::array({v.r, v.g, v.b, v.a});
    } else if constexpr (IsRef<T>::value) {
      return ctx.reference(v.get());
    } else if constexpr (IsShared<T>::value) {
      return assetName(v.get());
    } else if constexpr (IsVector<T>::value) {
      Json a = Json::array();
      for (auto& e : v) a.push_back(FieldCodec<typename T::value_type>::write(e, ctx));
      return a;
    } else if constexpr (hasDescribe<T>) {
      JsonFieldWriter w(ctx);
      const_cast<T&>(v).describe(w);
      return w.result();
    } else {
      static_assert(sizeof(T) == 0, "no codec for this field type");
    }
  }
};

template <class T>
void Fields::operator()(const char* name, T& value) {
  visit(name, Binding{[&value](const Json& j, LoadContext& ctx) { FieldCodec<T>::read(j, value, ctx); },
                      [&value](SaveContext& ctx) { return FieldCodec<T>::write(value, ctx); }});
}

}  // namespace engine
