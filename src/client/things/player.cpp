/*
 * Anchors the player creature's virtual destructor in one source file.
 */
#include "player.h"

Player::~Player() = default;
