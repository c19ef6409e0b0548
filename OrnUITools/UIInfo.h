#pragma once

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <mutex>
#include <optional>

#include "OrnUITools/MyUI.h"
#include "OrnUITools/UIKey.h"
#include "Platform/ParsedFile.h"

// The style catalogue: colours, gradients and fonts by UI key from the style list "<File Name>UI.plist" of
// the main bundle. Nothing is cached that could hide an edit: every resolution looks at the file again
// (twice, as the lookup rule asks, one stat each), and the list is read and parsed again only when the file
// changed. Whether a font family is installed is asked of the font database once per family and parsed
// list, not at every lookup. The virtual members keep the order in which callers outside the library reach
// them.
class UIInfo {
 public:
  UIInfo();

  // The shared catalogue, made on first use and kept for the life of the process.
  static UIInfo& defaultInfo();

  // "Light" at first; exactly "Dark" makes lookups prefer "<key>Dark" entries.
  virtual QString mode() const;
  virtual void setMode(const QString& mode);
  virtual void modifyMode(const std::function<void(QString&)>& change);

 private:
  // The whole list, read now; none (after the system-log line "Could not find .plist file") when it cannot
  // be.
  virtual std::optional<QHash<QString, MyUI>> allUIs() const;

 public:
  // The entry for key (its dark variant in dark mode, when the list has one), or the defaults.
  virtual MyUI myui(const UIKey& key) const;
  virtual QColor nsColor(const UIKey& key, double alpha = 1.0) const;
  virtual QList<QColor> nsGradientColors(const UIKey& key) const;
  virtual QFont nsFont(const UIKey& key) const;

  virtual ~UIInfo();

  // The reading of one list's bytes; exposed for the resource checks.
  static std::optional<QHash<QString, MyUI>> parse(const QByteArray& bytes);

  // Whether the platform has the font family, as asked once for the list in force.
  bool fontFamilyInstalled(const QString& family) const;

 private:
  mutable std::mutex modeMutex_;
  QString mode_ = QStringLiteral("Light");

  mutable ParsedFile<QHash<QString, MyUI>> list_{&UIInfo::parse};

  mutable std::mutex familiesMutex_;
  mutable quint64 familiesGeneration_ = 0;
  mutable QHash<QString, bool> families_;
};
