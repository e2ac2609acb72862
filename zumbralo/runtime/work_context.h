// Marks carried through a section of work and everything it starts, across awaits. The
// context is passed along explicitly: a function that sends to the pedal takes the caller's
// context, and work started inside a section receives that section's context.
#pragma once

namespace zumbralo {

class WorkContext {
 public:
  WorkContext() = default;

  // Work inside an essential section must reach the pedal even while link health holds or
  // refuses ordinary frames.
  WorkContext essential() const {
    WorkContext c = *this;
    c.essential_ = true;
    return c;
  }
  bool isEssential() const { return essential_; }

  bool operator==(const WorkContext&) const = default;

 private:
  bool essential_ = false;
};

}  // namespace zumbralo
