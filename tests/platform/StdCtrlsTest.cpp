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

    auto pick = [&](int index) {
        box.ComboBox()->setCurrentIndex(index);
        emit box.ComboBox()->activated(index);  // what the list does when a person picks from it
    };
    pick(2);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(box.Text(), "3");
    pick(2);  // the same again
    EXPECT_EQ(changes, 2);

    box.ComboBox()->lineEdit()->selectAll();
    QTest::keyClicks(box.ComboBox()->lineEdit(), "x");  // typed over
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(box.Text(), "x");

    QTest::keyClicks(box.ComboBox()->lineEdit(), "y");  // past the one character it holds
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(box.Text(), "x");
    EXPECT_EQ(box.ComboBox()->count(), 3) << "typed text joined the list";

    pick(0);  // from typed text back to an item: one change
    EXPECT_EQ(changes, 4);
}

TEST(TComboBox, TheKeysAndTheListGoOnFromATypedNumber)
{
    TComboBox box(nullptr);
    box.SetDefinedProperty("Items", "1\n2\n3\n4\n5");
    box.SetDefinedProperty("MaxLength", "1");
    box.SetDefinedProperty("ItemIndex", "4");  // 5 was the last one picked
    int changes = 0;
    box.OnChange = [&](TObject*) { ++changes; };

    box.ComboBox()->lineEdit()->selectAll();
    QTest::keyClicks(box.ComboBox()->lineEdit(), "2");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(box.ComboBox()->currentIndex(), 1) << "the list would open on the number picked before";
    QTest::keyClick(box.ComboBox(), Qt::Key_Down);
    EXPECT_EQ(box.Text(), "3");
    EXPECT_EQ(changes, 2);

    box.ComboBox()->lineEdit()->selectAll();
    QTest::keyClicks(box.ComboBox()->lineEdit(), "x");  // no item's: the list stays where it was
    EXPECT_EQ(box.ComboBox()->currentIndex(), 2);
    EXPECT_EQ(box.Text(), "x");
}
