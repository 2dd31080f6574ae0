// Run_news: what the engine has to tell while it runs (its devices' news, the encoder signal's
// condition), in the words of the message panel, for the window and the lab alike.
//
// Threads: any; pure functions.
#pragma once

#include <string>

#include "audio/vantor_inout.h"

// Empty while every device runs as it should. The device's name as the device layer gives it.
std::string device_news_words(const Io_news& news);
