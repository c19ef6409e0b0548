#pragma once

#include <QString>

class QWidget;

// Filling a view from an interface file of the main bundle, or placing it inside a container, pinned to the
// container's four edges (it follows the container's size).
class LoadableView {
 public:
  // Reads "<nibName>.ui" from the resources, puts its top-level widget inside view and pins it to view's
  // edges. False, with nothing added, when the file is missing or does not load.
  static bool load(QWidget* view, const QString& nibName);
  // Places view inside toView, pinned to its edges.
  static void add(QWidget* view, QWidget* toView);
};
