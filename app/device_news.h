// The engine's news about its devices (waiting for the first buffer, late, a computer too
// busy for the simulator, a device off the pace of its period), in words for the message
// panel.
//
// Threads: any; a pure function.
#pragma once

#include <QString>

#include "audio/vantor_inout.h"

// Empty while every device runs as it should.
QString device_news_text(const Io_news& news);
