#pragma once

#include "reportingtogame.h"

#include "client/protocol/handlertest.h"

// Server messages through the parser with g_game's responses behind it.
using GameHandlerTest = ReportingToGame<HandlerTest>;
