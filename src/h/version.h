// The version texts of this build: what tarnx -V prints and what &version holds. The
// build may override each with a -D definition.
#pragma once

#ifndef TARN_VERSION_TEXT
#define TARN_VERSION_TEXT "Tarn Version 9.4.3, November 14, 2005"
#endif
#ifndef TARN_CONFIG_TEXT
#define TARN_CONFIG_TEXT "gnu, rswitch.c"
#endif
#ifndef TARN_BUILD_DATE
#define TARN_BUILD_DATE "Dec 29 2011"
#endif
