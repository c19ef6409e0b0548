// The one entry of the interface-file module: Qt's UI loader (and the OpenGL libraries it links) is mapped
// only by a program that really reads an interface file.
#include <QtGlobal>

#include "OrnUITools/Modules/UiLoader/OrnUiLoader.h"

extern "C" Q_DECL_EXPORT QWidget* ornLoadInterface(QIODevice* file, QWidget* parent) {
  OrnUiLoader loader;
  QWidget* content = loader.load(file, parent);
  if (content) loader.awakeAll();
  return content;
}
