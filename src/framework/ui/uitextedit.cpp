#include "uitextedit.h"

UITextEdit::UITextEdit() = default;
