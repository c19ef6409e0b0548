#pragma once

// Which family of the maker's products this build is, from the Info.plist "Product Name"; the screens
// paint their backgrounds by it. A missing Info.plist, a missing name or one that is not text answers false.
bool isProductGroupA();
bool isProductGroupB();
