#include "serverresponses.h"

ServerResponses& ServerResponses::ignored()
{
    static class Ignored final : public ServerResponses
    {
    } ignoredResponses;
    return ignoredResponses;
}
