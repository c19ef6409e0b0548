#pragma once

// What a class made from an interface file does once the file's properties are set. Code that builds a
// layout calls awakeFromNib() after setting properties; a widget made in code never passes through it.
class NibAwaking {
 public:
  virtual ~NibAwaking() = default;
  virtual void awakeFromNib() = 0;
};
