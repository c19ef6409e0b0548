#pragma once

// The localisation area's type of its own, with nothing in it: texts are looked up through
// SwitchLanguageUtil, and nothing uses this type.
class LocalizationInfo {};
