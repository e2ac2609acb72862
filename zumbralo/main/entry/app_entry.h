// The entry of the application library, called by the HelvaranQor program that loads it.
#pragma once

#include <QtGlobal>

extern "C" Q_DECL_EXPORT int zumbraloAppMain(int argc, char** argv);
