// The usage text of ordax.
#pragma once

extern const char kOrdaxUsage[];
