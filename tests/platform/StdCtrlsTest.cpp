#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/vcl/StdCtrls.h"

TEST(TComboBox, OnChangeComesOnceForEveryChangeOfTheTextPickedOrTyped)
{
    TComboBox box(nullptr);
    box.SetDefinedProperty("Items", "1\n2\n3");
    box.SetDefinedProperty("MaxLength", "1");
    box.SetDefinedProperty("ItemIndex", "0");
    int changes = 0;
    box.OnChange = [&](TObject*) { ++changes; };

    box.ComboBox()->setCurrentIndex(2);  // picked from the list
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(box.Text(), "3");

    box.ComboBox()->lineEdit()->selectAll();
    QTest::keyClicks(box.ComboBox()->lineEdit(), "x");  // typed over
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(box.Text(), "x");

    QTest::keyClicks(box.ComboBox()->lineEdit(), "y");  // past the one character it holds
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(box.Text(), "x");
    EXPECT_EQ(box.ComboBox()->count(), 3) << "typed text joined the list";
}
