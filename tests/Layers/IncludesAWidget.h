#pragma once

// Never compiled: Layers.TheWidgetCheckFindsAWidgetInclude runs the widget check on this file, which must
// name both widget includes and not the others.
#include <QString>
#include <QWidget>
#include <QtWidgets/QLabel>

#include "Services/FileService.h"
