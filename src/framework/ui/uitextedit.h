#pragma once

#include "uiwidget.h"

// The editable text field.
class UITextEdit : public UIWidget
{
public:
    UITextEdit();
    static stdext::shared_object_ptr<UITextEdit> create() { return stdext::make_shared_object<UITextEdit>(); }
};
