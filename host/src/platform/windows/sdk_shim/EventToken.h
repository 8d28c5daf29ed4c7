// WebView2.h includes "EventToken.h" as the Windows SDK spells it; MinGW names the header in
// lower case.
#pragma once
#include <eventtoken.h>
