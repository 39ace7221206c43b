// TSpriteManager: the top-level sprites of a scene and its task list.
#include "engine/sprite/spritemanager.h"

#include <algorithm>

// Steps, draws and hit-tests the top-level sprites of a scene, each time over a copy of the list,
// so the list may change during the pass. Update runs the tasks first, then gives each sprite the
// manager's forces before the sprite's own step. The destructor deletes those forces before
// calling Clear, which empties their list without deleting them.
TSpriteManager::~TSpriteManager() {
  for (TSpriteForce* f : mManagerForces) delete f;
  mManagerForces.clear();
  Clear();
  mTasks.DeleteAll();
}

void TSpriteManager::ResortChildren() { SortSpritesByLayer(mSprites); }

void TSpriteManager::AddSprite(const TSpriteRef& sprite) {
  // A sprite already held is not added again, so one update does not step it twice.
  if (!sprite || std::find(mSprites.begin(), mSprites.end(), sprite) != mSprites.end()) return;
  sprite->mParent = this;
  mSprites.push_back(sprite);
  SortSpritesByLayer(mSprites);
}

bool TSpriteManager::RemoveSprite(const TSpriteRef& sprite) {
  if (!sprite) return false;
  sprite->mParent = nullptr;
  auto it = std::find(mSprites.begin(), mSprites.end(), sprite);
  if (it == mSprites.end()) return false;
  mSprites.erase(it);
  return true;
}

void TSpriteManager::Clear() {
  for (const TSpriteRef& s : mSprites) s->mParent = nullptr;
  mSprites.clear();
  mManagerForces.clear();
}

void TSpriteManager::Update(float elapsed) {
  mTasks.Run(kPassUpdate);
  // A long stall is not applied in full.
  if (!(elapsed <= 100.0f)) elapsed = 16.0f;
  // Copied after the tasks have run, so sprites they add or remove already count in this step.
  std::vector<TSpriteRef> sprites = mSprites;
  for (const TSpriteRef& s : sprites) {
    float k = 1.0f / s->mMass;
    for (TSpriteForce* f : mManagerForces) {
      TVec3 force = f->GetForce(elapsed);
      s->mVelocity.x += k * force.x;
      s->mVelocity.y += k * force.y;
      s->mVelocity.z += k * force.z;
    }
    s->Update(elapsed);
  }
}

void TSpriteManager::Draw() {
  // A copy: drawing may take sprites out of the scene.
  std::vector<TSpriteRef> sprites = mSprites;
  TVec3 origin;
  for (const TSpriteRef& s : sprites)
    if (s->mVisible) s->Draw(origin, 1.0f, 0.0f, 1.0f);
}

TSpriteRef TSpriteManager::HitTest(const TPoint& point) {
  std::vector<TSpriteRef> sprites = mSprites;
  // Goes backwards through the drawing order, so the sprite drawn last is asked first.
  for (auto it = sprites.rbegin(); it != sprites.rend(); ++it)
    if ((*it)->mVisible && (*it)->HitTest(point, 1, 1.0f)) return *it;
  return TSpriteRef();
}
