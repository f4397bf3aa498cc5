// Field reading and writing; see fields.h.
#include "engine/core/fields.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/log.h"
#include "engine/core/resources.h"
#include "engine/core/scene_object.h"

namespace engine {

// Moves field values between JSON and program objects, and reports bad input without stopping the
// load. A describe call passes each field to visit, which runs the reader or writer bound to it;
// the read helpers check the JSON and log through LoadContext::error, which adds the file, object
// and field path. References wait as fixups until resolve runs, so the ids table must be filled
// before that. Writing mirrors this, with SaveContext turning pointers back into ids.
void LoadContext::error(const std::string& message) {
  ++errorCount;
  std::string where = file;
  if (!objectName.empty()) where += ": object \"" + objectName + "\"";
  if (!fieldPath.empty()) where += ", field \"" + fieldPath + "\"";
  Log::error(where + ": " + message);
}

Object* LoadContext::lookup(const Json& value) {
  // An external reference is an index into externals, not a file id, so it is tried before the
  // plain number.
  if (value.is_object() && value.contains("external") && value["external"].is_number_integer()) {
    auto k = value["external"].get<std::int64_t>();
    if (k >= 0 && k < std::int64_t(externals.size())) return externals[std::size_t(k)];
    error("unknown external reference " + value.dump());
    return nullptr;
  }
  if (!value.is_number_integer()) {
    error("a reference must be an id number, got " + value.dump());
    return nullptr;
  }
  auto it = ids.find(value.get<std::int64_t>());
  if (it == ids.end()) {
    error("reference to id " + value.dump() + ", which is not in the file");
    return nullptr;
  }
  return it->second;
}

void LoadContext::resolve() {
  // The list is moved out first, so a fixup that queues another does not disturb this loop; the
  // new one waits for the next resolve.
  auto pending = std::move(fixups);
  fixups.clear();
  for (auto& f : pending) f();
}

Json SaveContext::reference(const Object* target) {
  if (!target) return nullptr;
  auto it = ids.find(target);
  if (it != ids.end()) return it->second;
  if (externals) {
    // The index written is the position just filled: the third outside target becomes {"external":
    // 2}. Without an externals list such a target is written as null.
    externals->push_back(const_cast<Object*>(target));
    return Json{{"external", externals->size() - 1}};
  }
  return nullptr;
}

void JsonFieldReader::visit(const char* name, Binding binding) {
  seen_.emplace_back(name);
  auto it = object_.find(name);
  if (it == object_.end()) return;  // absent: the field keeps its default
  std::string saved = ctx_.fieldPath;
  // Nested records extend the path, as in "tones[0]" becoming "tones[0].freq", and the old path is
  // put back afterwards for the next field.
  ctx_.fieldPath = saved.empty() ? std::string(name) : saved + "." + name;
  binding.read(*it, ctx_);
  ctx_.fieldPath = saved;
}

// Call this after describe, since the names collected by visit are what marks a key as known.
void JsonFieldReader::reportUnknown(std::initializer_list<const char*> reserved) {
  if (!object_.is_object()) return;
  for (auto& [key, value] : object_.items()) {
    if (std::find(seen_.begin(), seen_.end(), key) != seen_.end()) continue;
    bool isReserved = false;
    for (const char* r : reserved) isReserved = isReserved || key == r;
    if (isReserved) continue;
    std::string saved = ctx_.fieldPath;
    ctx_.fieldPath = saved.empty() ? key : saved + "." + key;
    ctx_.error("unknown field");
    ctx_.fieldPath = saved;
  }
}

void JsonFieldWriter::visit(const char* name, Binding binding) { out_[name] = binding.write(ctx_); }

namespace fields_detail {

void readNumber(const Json& j, double& out, LoadContext& ctx) {
  if (j.is_number())
    out = j.get<double>();
  else if (j.is_boolean())
    out = j.get<bool>() ? 1 : 0;
  else
    ctx.error("expected a number, got " + j.dump());
}

void readBool(const Json& j, bool& out, LoadContext& ctx) {
  // The integers 0 and 1 are accepted too; a wrong value leaves the field as it was.
  if (j.is_boolean())
    out = j.get<bool>();
  else if (j.is_number_integer() && (j.get<std::int64_t>() == 0 || j.get<std::int64_t>() == 1))
    out = j.get<std::int64_t>() == 1;
  else
    ctx.error("expected true or false, got " + j.dump());
}

void readString(const Json& j, std::string& out, LoadContext& ctx) {
  // Null empties the text, unlike an absent key, which keeps the default.
  if (j.is_string())
    out = j.get<std::string>();
  else if (j.is_null())
    out.clear();
  else
    ctx.error("expected a text, got " + j.dump());
}

void readFloats(const Json& j, float* out, int n, LoadContext& ctx) {
  // The whole list is checked before anything is stored, so a bad entry never leaves the output
  // half written.
  if (!j.is_array() || int(j.size()) != n) {
    ctx.error("expected a list of " + std::to_string(n) + " numbers, got " + j.dump());
    return;
  }
  for (int i = 0; i < n; ++i) {
    if (!j[std::size_t(i)].is_number()) {
      ctx.error("expected a list of " + std::to_string(n) + " numbers, got " + j.dump());
      return;
    }
    // The negated test also rejects NaN. A value such as 1e39 fits a double but not a float.
    if (!(std::fabs(j[std::size_t(i)].get<double>()) <= double(std::numeric_limits<float>::max()))) {
      ctx.error("a number beyond the range of the field in " + j.dump());
      return;
    }
  }
  for (int i = 0; i < n; ++i) out[i] = j[std::size_t(i)].get<float>();
}

void readQuat(const Json& j, Quat& out, LoadContext& ctx) {
  if (j.is_array() && j.size() == 3) {
    Vec3 e;
    readFloats(j, &e.x, 3, ctx);
    out = euler(e);
  } else if (j.is_array() && j.size() == 4) {
    float q[4];
    readFloats(j, q, 4, ctx);
    Quat r = quatXYZW(q[0], q[1], q[2], q[3]);
    float len = glm::length(r);
    // A rotation this short has no usable direction and would divide by nearly zero below. Others
    // are scaled to unit length, so 0, 0, 0, 2 becomes 0, 0, 0, 1.
    if (len < 1e-6f) {
      ctx.error("a rotation of length zero");
      return;
    }
    out = r / len;
  } else {
    ctx.error("expected three Euler angles or a quaternion x, y, z, w, got " + j.dump());
  }
}

void readColor(const Json& j, Color& out, LoadContext& ctx) {
  if (j.is_string()) {
    std::string s = j.get<std::string>();
    if (!s.empty() && s[0] == '#') s = s.substr(1);
    // Checking each digit first matters because stoi throws on text with no leading digit and
    // ignores trailing junk.
    bool hex = (s.size() == 6 || s.size() == 8) &&
               std::all_of(s.begin(), s.end(), [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)); });
    if (!hex) {
      ctx.error("expected a colour \"#RRGGBB\" or \"#RRGGBBAA\", got " + j.dump());
      return;
    }
    auto byte = [&](int i) { return float(std::stoi(s.substr(std::size_t(i) * 2, 2), nullptr, 16)) / 255.f; };
    // "#FF8000" gives 1, 128 / 255 = 0.502, 0 and, with no fourth pair, alpha 1.
    out = Color(byte(0), byte(1), byte(2), s.size() == 8 ? byte(3) : 1.f);
    return;
  }
  if (j.is_array() && (j.size() == 3 || j.size() == 4)) {
    // The preset 1 supplies the alpha when the list has only three numbers.
    float c[4] = {1, 1, 1, 1};
    readFloats(j, c, int(j.size()), ctx);
    out = Color(c[0], c[1], c[2], c[3]);
    return;
  }
  ctx.error("expected a colour [r, g, b, a] or \"#RRGGBB\", got " + j.dump());
}

std::shared_ptr<Asset> loadAsset(const Json& j, LoadContext& ctx, const char* typeName) {
  // Null means no asset and is not an error.
  if (j.is_null()) return nullptr;
  if (!j.is_string()) {
    ctx.error("expected an asset name, got " + j.dump());
    return nullptr;
  }
  if (!ctx.resources) {
    ctx.error("no resource store to find asset \"" + j.get<std::string>() + "\"");
    return nullptr;
  }
  // The asset may be of another type: typeName serves only the message, and FieldCodec checks the
  // type with a cast.
  auto asset = ctx.resources->loadAny(j.get<std::string>());
  if (!asset) {
    ctx.error(std::string("no ") + typeName + " asset named \"" + j.get<std::string>() + "\"");
    return nullptr;
  }
  return asset;
}

// Mirrors loadAsset, so a missing asset is written as null and reads back as none.
Json assetName(const Asset* asset) { return asset ? Json(asset->name) : Json(nullptr); }

SceneObject* asSceneObject(Object* o) { return dynamic_cast<SceneObject*>(o); }

}  // namespace fields_detail
}  // namespace engine
