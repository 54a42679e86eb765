#pragma once
// Scene data for a renderer's materials: each entry is the path of a material file (relative to
// the scene folder) or a material written inline.
//
//   "materials": ["materials/floor.json", {"shader": "Unlit/Color", "color": [1, 0, 0, 1]}]
//
// Both are checked while the scene is read: an unknown shader is a load error at the JSON path
// (and, for a file, naming the file); files are shared assets (host/render/RenderAssetFiles.h).
// A path set at run time is read when the renderer first draws.

#include <memory>
#include <string>
#include <utility>

#include "host/core/FieldCodec.h"
#include "host/render/Material.h"
#include "host/render/RenderAssetFiles.h"

namespace eva {

struct MaterialSlot {
  std::string path;                         // a material file, or empty
  std::shared_ptr<const Material> inline_;  // an inline material, or nullptr
  std::shared_ptr<const Json> source;       // the inline JSON, for snapshots
  std::shared_ptr<const void> texture;      // the main texture's image, read with the scene
  friend bool operator==(const MaterialSlot& a, const MaterialSlot& b) {
    return a.path == b.path && a.inline_ == b.inline_;
  }
};

// Reads a material from a JSON value; `error` is "<JSON path below the value>: <what>".
std::shared_ptr<Material> ParseMaterialJson(const Json& j, std::string& error);

// A MeshFilter's mesh: a primitive by name ("cube", ...) or a glTF file (a shared asset, read
// while the scene is read); empty: none. A name set at run time is looked up when first drawn.
struct MeshName {
  MeshName() = default;
  MeshName(std::string n) : name(std::move(n)) {}  // NOLINT: set from a name in code
  MeshName(const char* n) : name(n) {}             // NOLINT
  std::string name;
  std::shared_ptr<const Mesh> mesh;  // resolved while the scene was read, or nullptr
  friend bool operator==(const MeshName& a, const MeshName& b) { return a.name == b.name; }
};

// A Text's font: a TrueType file relative to the scene folder (a shared asset, read and checked
// while the scene is read, so a bad font is a load error that `eva check` reports); empty: the
// engine's font. A name set at run time is looked up when first drawn.
struct FontName {
  FontName() = default;
  FontName(std::string n) : name(std::move(n)) {}  // NOLINT: set from a name in code
  FontName(const char* n) : name(n) {}             // NOLINT
  bool empty() const { return name.empty(); }
  std::string name;
  std::shared_ptr<const FontFile> file;  // resolved while the scene was read, or nullptr
  friend bool operator==(const FontName& a, const FontName& b) { return a.name == b.name; }
};

// Their field types; decoding is out of line (MaterialField.cpp), like every field type's
// (host/core/FieldCodec.h).
const FieldType& FieldTypeOf(FieldTag<MeshName>);
const FieldType& FieldTypeOf(FieldTag<MaterialSlot>);
const FieldType& FieldTypeOf(FieldTag<FontName>);

}  // namespace eva
