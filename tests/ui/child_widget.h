#pragma once

// The dialogs' tests find their widgets by object name.

#include <QWidget>
#include <gtest/gtest.h>

namespace framefit::test {

// The child of parent named name, or nullptr with a failure that names it.
template <typename Widget>
Widget* Child(const QWidget& parent, const char* name) {
  auto* child = parent.findChild<Widget*>(QLatin1String(name));
  if (child == nullptr) ADD_FAILURE() << "no child named " << name;
  return child;
}

}  // namespace framefit::test
