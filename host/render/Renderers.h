#pragma once
// What draws: MeshFilter (the mesh of an object), MeshRenderer (draws that mesh with its
// materials) and LineRenderer (a line strip). A renderer draws while it is live (enabled, its
// object active in the scene); switching it off is the "renderer enable" of scene scripts.
//
// Materials: each renderer names its materials in scene data (MaterialField.h); sub-mesh i draws
// with material i (the last one when there are fewer). SharedMaterial reads the asset every
// renderer naming it shares; OwnMaterial gives this renderer a private copy on first access
// (changing it changes this renderer only) and returns that copy from then on.
//
// Meshes: SharedMesh reads the mesh asset; EditMesh gives the filter a private copy on first
// access, which later reads return. Neither a renderer nor a filter without a render service
// (a bare test engine) loads files: primitives still work.

#include <memory>
#include <string>
#include <vector>

#include "host/core/Component.h"
#include "host/render/MaterialField.h"
#include "host/render/Mesh.h"
#include "host/render/RenderListed.h"

namespace eva {

class RenderService;
class Registry;

class MeshFilter final : public Component {
 public:
  static constexpr std::string_view kTypeName = "MeshFilter";
  static void Register(Registry& r);

  MeshName mesh;  // a primitive name or a glTF file; empty: none

  // The mesh drawn: the private copy if there is one, else the asset (nullptr: none).
  const Mesh* SharedMesh();
  // The private copy (made from the asset on first call; an empty mesh when there is none).
  Mesh& EditMesh();
  // Replaces the mesh with one made at run time; the filter owns it.
  void SetMesh(std::shared_ptr<Mesh> m);
  bool HasOwnMesh() const { return m_own != nullptr; }

 private:
  std::shared_ptr<const Mesh> m_shared;
  std::string m_loaded;  // the `mesh` value m_shared was loaded for
  std::shared_ptr<Mesh> m_own;
};

// The base of MeshRenderer and LineRenderer: materials, bounds and the render service's list.
class Renderer : public RenderListed {
 public:
  static constexpr std::string_view kTypeName = "Renderer";

  std::vector<MaterialSlot> materials;

  // Material i as drawn (own copy, else the asset, else the engine's default material).
  const Material& SharedMaterial(int i = 0);
  Material& OwnMaterial(int i = 0);
  void SetMaterial(std::shared_ptr<Material> m, int i = 0);
  int MaterialCount() const { return static_cast<int>(materials.size()); }
  // Material i's own copy (OwnMaterial, SetMaterial), or nullptr while it draws the shared one.
  const Material* OwnCopy(int i) const;
  // The world-space axis-aligned box around what it draws (empty when it draws nothing).
  virtual Bounds WorldBounds() = 0;

 protected:
  virtual const Material& DefaultMaterial() const;
  // Adds "state": {"materials": [...]} to a snapshot entry: each material's own copy (its
  // colour and texture offset as changed at run time), null where the shared one is drawn.
  static void WriteSnapshot(const Renderer& renderer, OrderedJson& entry);

 private:
  friend class RenderService;
  struct Slot {
    std::shared_ptr<const Material> shared;
    std::shared_ptr<Material> own;
    bool resolved = false;
  };
  Slot& SlotAt(int i);
  std::vector<Slot> m_slots;
  // Interpolation between the last two physics steps (objects on a non-kinematic body).
  Mat4 m_stepPrev{1.0f}, m_stepPose{1.0f};
  std::uint64_t m_stepStamp = 0;  // the object's pose stamp right after the last step
  int m_steps = 0;                // steps seen on a body, capped at 2
  // The world matrix and bounds of the last frame, kept while neither the pose nor the mesh
  // changes (most objects stand still).
  Ref<MeshFilter> m_filter;
  Mat4 m_drawMatrix{1.0f};
  Bounds m_drawBounds;
  std::uint64_t m_drawStamp = 0, m_drawMeshId = 0, m_drawMeshVersion = 0;
};

class MeshRenderer final : public Renderer {
 public:
  static constexpr std::string_view kTypeName = "MeshRenderer";
  static void Register(Registry& r);
  Bounds WorldBounds() override;
};

class LineRenderer final : public Renderer {
 public:
  static constexpr std::string_view kTypeName = "LineRenderer";
  static void Register(Registry& r);

  std::vector<Vec3> positions;  // the strip's points, in world space or the object's own
  float width = 0.1f;           // metres
  bool useWorldSpace = true;

  int PositionCount() const { return static_cast<int>(positions.size()); }
  // Grows with copies of the last point (or zeros), or drops points from the end.
  void SetPositionCount(int n);
  // Throws EngineError for an index outside the strip.
  void SetPosition(int i, const Vec3& p);
  Vec3 GetPosition(int i) const;
  // The points in world space.
  std::vector<Vec3> WorldPoints() const;
  Bounds WorldBounds() override;

 protected:
  const Material& DefaultMaterial() const override;
};

}  // namespace eva
