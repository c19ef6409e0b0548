#include "Controllers/ProductGroup.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include "Platform/Bundle.h"

namespace {

bool productNameIsOneOf(const QStringList& names) {
  const QVariant value = Bundle::main().object(QStringLiteral("Product Name"));
  if (value.typeId() != QMetaType::QString) return false;
  return names.contains(value.toString());
}

}  // namespace

bool isProductGroupA() {
  return productNameIsOneOf({QStringLiteral("Brantwell Harrowgate"), QStringLiteral("Brantwell Ferncastle")});
}

bool isProductGroupB() {
  return productNameIsOneOf({QStringLiteral("Brantwell Quillon"), QStringLiteral("Brantwell Marlowe")});
}
