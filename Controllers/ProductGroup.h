#pragma once

class QWidget;

// Which family of the maker's products this build is, from the Info.plist "Product Name"; the screens
// paint their backgrounds by it. A missing Info.plist, a missing name or one that is not text answers false.
bool isProductGroupA();
bool isProductGroupB();

// The about and feedback screens' backgrounds: the product's gradient behind screen and topBar for group A;
// otherwise plain colours, the screen in "BackgroundColor#3" and its top bar in "BackgroundColor#2" for
// group B, the other way round for the rest.
void applyScreenBackground(QWidget* screen, QWidget* topBar);
