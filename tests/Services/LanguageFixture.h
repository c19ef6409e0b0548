#pragma once

#include <QString>

// A resources folder with an Info.plist and two small language tables ("hello" = "Hello" / "こんにちは"),
// selected through QUILLON_RESOURCES for the life of the object.
class LanguageFixture {
 public:
  LanguageFixture();
  ~LanguageFixture();
  QString folder() const { return folder_; }

 private:
  QByteArray previous_;
  QString folder_;
};
