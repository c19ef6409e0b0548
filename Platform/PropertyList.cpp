/*
 * Converts between property-list trees from the plist library and QVariant values, in both
 * directions, as recursive walks. fromData parses bytes into a library tree, and toVariant copies
 * it into QVariants before a guard frees the tree. toData builds a library tree with fromVariant,
 * serializes it as XML or binary, and frees the tree. read and write add file access on top of
 * these. Every failure returns nothing and, when asked, reports one message through error.
 */
#include "Platform/PropertyList.h"

#include <plist/plist.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimeZone>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace PropertyList {

namespace {

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
constexpr qint64 kAppleEpochOffset = 978307200;

// Lets unique_ptr release a library tree with plist_free, so every return path frees the root.
struct PlistDeleter {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Takes ownership of a string the library allocated and frees it after copying. A null pointer
// gives an empty QString.
QString takeString(char* raw) {
  const QString s = raw ? QString::fromUtf8(raw) : QString();
  std::free(raw);
  return s;
}

std::optional<QVariant> toVariant(plist_t node, int depth, QString* error) {
  // Caps recursion so a deeply nested document fails with a message instead of exhausting the
  // stack.
  if (depth > 512) {
    if (error) *error = QStringLiteral("property list nested too deeply");
    return std::nullopt;
  }
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return QVariant(b != 0);
    }
    case PLIST_UINT: {
      // The reader has only an unsigned getter; a stored -1 comes back as 2^64-1.
      uint64_t u = 0;
      plist_get_uint_val(node, &u);
      // Reinterpreting as signed turns 2^64-1 back into -1. Any value above 2^63-1 reads as
      // negative.
      return QVariant(static_cast<qint64>(u));
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return QVariant(d);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
      char* raw = nullptr;
      plist_get_string_val(node, &raw);
      return QVariant(takeString(raw));
    }
    case PLIST_DATE: {
      int32_t sec = 0;
      int32_t usec = 0;
      plist_get_date_val(node, &sec, &usec);
      // Shifts the stored seconds to the Unix epoch and adds whole milliseconds. Example: sec 0,
      // usec 500000 gives 978307200500 ms, half a second past the property-list epoch.
      const qint64 ms = (static_cast<qint64>(sec) + kAppleEpochOffset) * 1000 + usec / 1000;
      return QVariant(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()));
    }
    case PLIST_DATA: {
      char* raw = nullptr;
      uint64_t length = 0;
      plist_get_data_val(node, &raw, &length);
      // The buffer is copied into the QByteArray, then freed.
      QByteArray bytes(raw, static_cast<qsizetype>(length));
      std::free(raw);
      return QVariant(bytes);
    }
    case PLIST_ARRAY: {
      QVariantList list;
      const uint32_t n = plist_array_get_size(node);
      list.reserve(n);
      for (uint32_t i = 0; i < n; ++i) {
        auto item = toVariant(plist_array_get_item(node, i), depth + 1, error);
        // One failing element fails the whole array, and error holds the innermost message.
        if (!item) return std::nullopt;
        list.append(*item);
      }
      return QVariant(list);
    }
    case PLIST_DICT: {
      QVariantMap map;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, it, &key, &value);
        // The library signals the end of the dictionary with a null value.
        if (!value) {
          std::free(key);
          break;
        }
        const QString k = takeString(key);
        auto item = toVariant(value, depth + 1, error);
        if (!item) {
          // The iterator is freed on the failure path too. A repeated key overwrites the earlier
          // one in the map.
          std::free(it);
          return std::nullopt;
        }
        map.insert(k, *item);
      }
      std::free(it);
      return QVariant(map);
    }
    case PLIST_UID: {
      uint64_t u = 0;
      plist_get_uid_val(node, &u);
      // A UID comes back as an integer and cannot be told apart from one afterwards.
      return QVariant(static_cast<qint64>(u));
    }
    default:
      if (error) *error = QStringLiteral("unknown property-list node");
      return std::nullopt;
  }
}

plist_t fromVariant(const QVariant& v, QString* error) {
  switch (v.typeId()) {
    case QMetaType::Bool:
      return plist_new_bool(v.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
      // A negative signed value is stored as its two's-complement unsigned form; toVariant casts
      // it back, so -1 survives a round trip.
      return plist_new_uint(static_cast<uint64_t>(v.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
      // An unsigned value above 2^63-1 is written as given, but reads back negative.
      return plist_new_uint(v.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
      return plist_new_real(v.toDouble());
    case QMetaType::QString:
      return plist_new_string(v.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
      const QByteArray bytes = v.toByteArray();
      return plist_new_data(bytes.constData(), static_cast<uint64_t>(bytes.size()));
    }
    case QMetaType::QDateTime: {
      const qint64 ms = v.toDateTime().toMSecsSinceEpoch() - kAppleEpochOffset * 1000;
      // floor rather than truncation keeps usec non-negative before the epoch. Example: ms -1500
      // gives sec -2 and usec 500000.
      const qint64 sec = static_cast<qint64>(std::floor(ms / 1000.0));
      const qint64 usec = (ms - sec * 1000) * 1000;
      // The library stores seconds as int32, so a date beyond about 68 years either side of the
      // epoch is refused rather than wrapped.
      if (sec < std::numeric_limits<int32_t>::min() || sec > std::numeric_limits<int32_t>::max()) {
        if (error) *error = QStringLiteral("date out of range");
        return nullptr;
      }
      return plist_new_date(static_cast<int32_t>(sec), static_cast<int32_t>(usec));
    }
    case QMetaType::QVariantList:
    // A QStringList is walked through toList, so each string becomes a string node.
    case QMetaType::QStringList: {
      plist_t array = plist_new_array();
      for (const QVariant& item : v.toList()) {
        plist_t child = fromVariant(item, error);
        if (!child) {
          // Freeing the container also frees the children already appended, since the container
          // owns them.
          plist_free(array);
          return nullptr;
        }
        plist_array_append_item(array, child);
      }
      return array;
    }
    case QMetaType::QVariantMap: {
      plist_t dict = plist_new_dict();
      const QVariantMap map = v.toMap();
      for (auto it = map.cbegin(); it != map.cend(); ++it) {
        plist_t child = fromVariant(it.value(), error);
        if (!child) {
          plist_free(dict);
          return nullptr;
        }
        plist_dict_set_item(dict, it.key().toUtf8().constData(), child);
      }
      return dict;
    }
    default:
      if (error) *error = QStringLiteral("value of type %1 has no property-list form").arg(v.typeName());
      return nullptr;
  }
}

}  // namespace

// An empty input is refused before the library is called.
std::optional<QVariant> fromData(const QByteArray& bytes, QString* error) {
  if (bytes.isEmpty()) {
    if (error) *error = QStringLiteral("empty property list");
    return std::nullopt;
  }
  // The library takes a 32-bit length, so larger input cannot be passed to it.
  if (bytes.size() > std::numeric_limits<uint32_t>::max()) {
    if (error) *error = QStringLiteral("property list too large");
    return std::nullopt;
  }
  plist_t root = nullptr;
  plist_from_memory(bytes.constData(), static_cast<uint32_t>(bytes.size()), &root);
  if (!root) {
    if (error) *error = QStringLiteral("not a property list");
    return std::nullopt;
  }
  // The guard frees the tree once toVariant has copied everything out of it.
  PlistPtr guard(root);
  return toVariant(root, 0, error);
}

std::optional<QVariant> read(const QString& path, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = file.errorString();
    return std::nullopt;
  }
  return fromData(file.readAll(), error);
}

std::optional<QByteArray> toData(const QVariant& value, Format format, QString* error) {
  plist_t root = fromVariant(value, error);
  if (!root) {
    return std::nullopt;
  }
  PlistPtr guard(root);
  char* out = nullptr;
  uint32_t length = 0;
  if (format == Format::Xml) {
    plist_to_xml(root, &out, &length);
  } else {
    plist_to_bin(root, &out, &length);
  }
  // A null buffer from either writer means serialization failed. The buffer is freed with free
  // after copying.
  if (!out) {
    if (error) *error = QStringLiteral("property list could not be written");
    return std::nullopt;
  }
  QByteArray bytes(out, static_cast<qsizetype>(length));
  std::free(out);
  return bytes;
}

bool write(const QVariant& value, const QString& path, Format format, QString* error) {
  const auto bytes = toData(value, format, error);
  if (!bytes) {
    return false;
  }
  QSaveFile file(path);
  // QSaveFile writes to a temporary file and replaces path only on commit. A short write or a
  // failed commit leaves path untouched and returns false.
  if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

// Every failure collapses into an empty map, so a missing file looks the same as a file whose root
// is an empty dictionary.
QVariantMap readDictionary(const QString& path) {
  const auto value = read(path);
  if (!value || !isDictionary(*value)) {
    return {};
  }
  return value->toMap();
}

bool isString(const QVariant& v) {
  return v.typeId() == QMetaType::QString;
}
bool isInteger(const QVariant& v) {
  // Only LongLong counts, the one integer type toVariant produces. An int that a caller wraps
  // itself is not an integer here.
  return v.typeId() == QMetaType::LongLong;
}
bool isReal(const QVariant& v) {
  return v.typeId() == QMetaType::Double;
}
bool isBool(const QVariant& v) {
  return v.typeId() == QMetaType::Bool;
}
bool isArray(const QVariant& v) {
  return v.typeId() == QMetaType::QVariantList;
}
bool isDictionary(const QVariant& v) {
  return v.typeId() == QMetaType::QVariantMap;
}

}  // namespace PropertyList
