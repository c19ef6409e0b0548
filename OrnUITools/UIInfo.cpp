/*
 * Resolves UI keys to colours, gradient stops and fonts from the main bundle's style list. parse
 * turns the plist's root dictionary into one MyUI per key and reads only members of the expected
 * property-list type. allUIs finds the list through Info.plist's "File Name" and reads it through
 * ParsedFile; the generation it reports decides when the cache of installed font families is
 * cleared. myui applies the mode to the key, and the colour, gradient and font helpers all start
 * from its result. The mode and the family cache each have their own mutex.
 */
#include "OrnUITools/UIInfo.h"

#include <QFontDatabase>
#include <QVariant>
#include <cmath>

#include "OrnUITools/Extensions/ColorExtensions.h"
#include "Platform/Bundle.h"
#include "Platform/PropertyList.h"
#include "Platform/SystemLog.h"

namespace {

// "A number without a fractional part": an <integer>, or a <real> that is whole. Text and fractions count as
// absent; QVariant::toInt() would round 13.5 and parse "14".
std::optional<double> integerMember(const QVariant& v) {
  // <integer>14 and <real>14.0 both give 14; <real>13.5, <string>"14", infinity and NaN all give
  // none.
  if (PropertyList::isInteger(v)) {
    return double(v.toLongLong());
  }
  if (PropertyList::isReal(v)) {
    const double d = v.toDouble();
    if (std::isfinite(d) && std::floor(d) == d) return d;
  }
  return std::nullopt;
}

// Unlike integerMember, a fraction is kept, so an alpha of 0.5 stays 0.5; text still counts as
// absent.
std::optional<double> numberMember(const QVariant& v) {
  if (PropertyList::isInteger(v)) return double(v.toLongLong());
  if (PropertyList::isReal(v)) return v.toDouble();
  return std::nullopt;
}

MyUI::GradientStop readStop(const QVariantMap& stop) {
  // The stop is red, green, blue, alpha in that order, as nsGradientColors indexes it; a missing
  // or mistyped member reads as 0.
  return {integerMember(stop.value(QStringLiteral("colorRed"))).value_or(0.0),
          integerMember(stop.value(QStringLiteral("colorGreen"))).value_or(0.0),
          integerMember(stop.value(QStringLiteral("colorBlue"))).value_or(0.0),
          numberMember(stop.value(QStringLiteral("alpha"))).value_or(0.0)};
}

MyUI readEntry(const QString& key, const QVariant& value) {
  MyUI ui;
  // An entry that is not a dictionary is still listed under its key, holding MyUI's defaults.
  if (!PropertyList::isDictionary(value)) {
    return ui;
  }
  const QVariantMap members = value.toMap();
  const QVariant font = members.value(QStringLiteral("font"));
  // Each member is taken only when present with the right type; otherwise MyUI's default stays.
  if (PropertyList::isString(font)) ui.fontName = font.toString();
  if (auto v = integerMember(members.value(QStringLiteral("size")))) ui.size = *v;
  if (auto v = integerMember(members.value(QStringLiteral("colorRed")))) ui.colorRed = *v;
  if (auto v = integerMember(members.value(QStringLiteral("colorGreen")))) ui.colorGreen = *v;
  if (auto v = integerMember(members.value(QStringLiteral("colorBlue")))) ui.colorBlue = *v;
  const QVariant hex = members.value(QStringLiteral("colorHex"));
  if (PropertyList::isString(hex)) ui.colorHex = hex.toString();
  if (auto v = numberMember(members.value(QStringLiteral("alpha")))) ui.alpha = *v;
  // Stops are read only for keys containing "gradient" in any case, so "HeaderGradient#2" gets
  // them while "TextColor#1" ignores any colors member.
  if (key.toLower().contains(QStringLiteral("gradient"))) {
    const QVariant colors = members.value(QStringLiteral("colors"));
    if (PropertyList::isArray(colors)) {
      for (const QVariant& stop : colors.toList()) {
        // Stops that are not dictionaries are skipped, so the list can be shorter than the colors
        // array.
        if (PropertyList::isDictionary(stop)) ui.gradientColors.append(readStop(stop.toMap()));
      }
    }
  }
  return ui;
}

void logMissingList() {
  SystemLog::write(SystemLog::Level::Error, QStringLiteral("Could not find .plist file"));
}

}  // namespace

UIInfo::UIInfo() = default;
UIInfo::~UIInfo() = default;

UIInfo& UIInfo::defaultInfo() {
  static UIInfo* shared = new UIInfo();  // never destroyed: lookups may come during static destruction
  return *shared;
}

QString UIInfo::mode() const {
  std::lock_guard lock(modeMutex_);
  return mode_;
}

void UIInfo::setMode(const QString& mode) {
  std::lock_guard lock(modeMutex_);
  mode_ = mode;
}

// change runs while the mode lock is held, so a read-modify-write cannot interleave with setMode;
// since std::mutex is not recursive, change must not call mode or setMode itself.
void UIInfo::modifyMode(const std::function<void(QString&)>& change) {
  std::lock_guard lock(modeMutex_);
  change(mode_);
}

std::optional<QHash<QString, MyUI>> UIInfo::parse(const QByteArray& bytes) {
  const std::optional<QVariant> root = PropertyList::fromData(bytes);
  // Unreadable bytes or a root that is not a dictionary give none rather than an empty hash, so an
  // empty list can be told apart from a broken one.
  if (!root || !PropertyList::isDictionary(*root)) {
    return std::nullopt;
  }
  QHash<QString, MyUI> list;
  const QVariantMap map = root->toMap();
  for (auto it = map.cbegin(); it != map.cend(); ++it) {
    list.insert(it.key(), readEntry(it.key(), it.value()));
  }
  return list;
}

std::optional<QHash<QString, MyUI>> UIInfo::allUIs() const {
  const QVariant fileName = Bundle::main().object(QStringLiteral("File Name"));
  if (!PropertyList::isString(fileName)) {
    logMissingList();
    return std::nullopt;
  }
  // A "File Name" of "Notes" looks for "NotesUI.plist" in the resources folder.
  const QString path =
      Bundle::main().path(fileName.toString() + QStringLiteral("UI"), QStringLiteral("plist"));
  quint64 generation = 0;
  // The generation ParsedFile reports here is compared with the one the family cache belongs to.
  std::optional<QHash<QString, MyUI>> list = list_.read(path, &generation);
  {
    // A replaced list may name other fonts, and fonts may have been installed meanwhile.
    std::lock_guard lock(familiesMutex_);
    // On a new generation the family answers are dropped, so fontFamilyInstalled asks the font
    // database again under the new list.
    if (generation != familiesGeneration_) {
      families_.clear();
      familiesGeneration_ = generation;
    }
  }
  // A missing or unparsable file logs the same line as a missing "File Name".
  if (!list) {
    logMissingList();
  }
  return list;
}

bool UIInfo::fontFamilyInstalled(const QString& family) const {
  {
    std::lock_guard lock(familiesMutex_);
    // A cached false is answered as readily as a cached true.
    const auto known = families_.constFind(family);
    if (known != families_.constEnd()) {
      return *known;
    }
  }
  // fontconfig is asked without the lock; two first askers at once only ask twice.
  const bool installed = QFontDatabase::hasFamily(family);
  std::lock_guard lock(familiesMutex_);
  families_.insert(family, installed);
  return installed;
}

MyUI UIInfo::myui(const UIKey& key) const {
  // In mode "Dark", key "TextColor#1" looks up "TextColor#1Dark"; any other mode string, "dark"
  // included, uses the plain name.
  const QString lookupKey =
      mode() == QStringLiteral("Dark") ? key.name() + QStringLiteral("Dark") : key.name();
  const std::optional<QHash<QString, MyUI>> first = allUIs();
  if (first && first->contains(lookupKey)) {
    const std::optional<QHash<QString, MyUI>> second = allUIs();
    // The file may have changed between the two readings; the second one decides.
    if (second) {
      return second->value(lookupKey);
    }
    return MyUI();
  }
  // Reached when there is no list, or the list lacks lookupKey: the plain key is tried on a fresh
  // reading, and an absent key yields MyUI() through QHash::value.
  const std::optional<QHash<QString, MyUI>> second = allUIs();
  if (second) {
    return second->value(key.name());
  }
  return MyUI();
}

QColor UIInfo::nsColor(const UIKey& key, double alpha) const {
  const MyUI ui = myui(key);
  // Only exactly 1.0 defers to MyUI::nsColor; any other value, even 0.999, builds the colour
  // below, and the entry's own alpha member is not used.
  if (alpha == 1.0) {
    return ui.nsColor();
  }
  // A hex string takes precedence over the separate components.
  if (!ui.colorHex.isEmpty()) {
    return colorFromHex(ui.colorHex, alpha);
  }
  // Components are stored as 0–255: red 255 becomes 1.0, and 128 becomes about 0.502.
  return OrnColor::make(ui.colorRed / 255.0, ui.colorGreen / 255.0, ui.colorBlue / 255.0, alpha);
}

QList<QColor> UIInfo::nsGradientColors(const UIKey& key) const {
  const MyUI ui = myui(key);
  QList<QColor> colors;
  colors.reserve(ui.gradientColors.size());
  for (const MyUI::GradientStop& stop : ui.gradientColors) {
    // The stop's alpha is passed on as stored, not divided by 255.
    colors.append(OrnColor::make(stop[0] / 255.0, stop[1] / 255.0, stop[2] / 255.0, stop[3]));
  }
  return colors;
}

QFont UIInfo::nsFont(const UIKey& key) const {
  const MyUI ui = myui(key);
  // fontWith is told whether the family is installed, an answer cached per parsed list.
  return ui.fontWith(fontFamilyInstalled(ui.fontName));
}
