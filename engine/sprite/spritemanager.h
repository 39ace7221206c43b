// The root of one sprite scene: its top-level sprites in layer order, their
// physics steps, drawing and hit tests, and the task list of timed work
// attached to the scene.
#pragma once

#include <list>
#include <vector>

#include "engine/sprite/sprite.h"
#include "engine/base/task.h"

class TSpriteManager : public TSpriteParent {
 public:
  TSpriteManager() {}
  ~TSpriteManager() override;
  void ResortChildren() override;
  bool RemoveChild(const TSpriteRef& child) override { return RemoveSprite(child); }
  TTaskList* GetTaskList() override { return &mTasks; }

  // Once per sprite; the manager becomes its parent.
  void AddSprite(const TSpriteRef& sprite);
  // Clears the sprite's parent even when the manager does not hold it.
  bool RemoveSprite(const TSpriteRef& sprite);
  // Lets the sprites go (forces of the manager are not deleted).
  void Clear();
  void Update(float elapsed);
  void Draw();
  // The top-level sprite whose tree holds the point, or empty.
  TSpriteRef HitTest(const TPoint& point);

  const std::vector<TSpriteRef>& GetSprites() const { return mSprites; }
  // Applied to every top-level sprite before its own forces; owned by the
  // manager while they are in the list.
  std::list<TSpriteForce*> mManagerForces;

 private:
  TSpriteManager(const TSpriteManager&) = delete;
  TSpriteManager& operator=(const TSpriteManager&) = delete;

  std::vector<TSpriteRef> mSprites;
  TTaskList mTasks;
};
