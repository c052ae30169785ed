// A plug-in's own dialog, driven by a script: each step names a control and sets a check box,
// types into a field or clicks a button, as the user would.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "zemlo.h"

namespace zemlo {
namespace {

// A control's text without the blanks and the ':' around it.
std::string Label(std::string_view text) {
  std::string name = Trim(text);
  // Only one ':' goes, and the second Trim takes the blanks before it: " Number of Frame : "
  // becomes "Number of Frame".
  if (!name.empty() && name.back() == ':') name = Trim(name.substr(0, name.size() - 1));
  return name;
}

// A control's name as a step gives it, in any case.
std::string ControlKey(std::string_view text) { return Lower(Label(text)); }

// name must be given in lower case, as only the control's class is lowered. A control without a
// class matches nothing.
bool IsClass(const PlatformDialogControl& control, const char* name) {
  return control.className && Lower(control.className) == name;
}

// The low bits of a button's style hold its type as one number, so they are compared as a whole
// under the mask.
bool IsCheckBox(const PlatformDialogControl& control) {
  return IsClass(control, "button") && (control.style & BS_TYPEMASK) == BS_AUTOCHECKBOX;
}

// What the user sees a control called: its text, or for a field the label right before it.
std::string Shown(const PlatformDialogTemplate& layout, int32_t i) {
  const PlatformDialogControl& control = layout.controls[i];
  if (IsClass(control, "edit")) {
    // Only the control directly before the field in the template counts as its label; a field
    // without one goes by its id, such as "field 1001".
    if (i > 0 && IsClass(layout.controls[i - 1], "static") && layout.controls[i - 1].text)
      return Label(layout.controls[i - 1].text);
    return "field " + std::to_string(control.id);
  }
  return Label(control.text ? control.text : "");
}

// The control a step names: by id, else by text; a label names the field right after it.
int32_t FindControl(const PlatformDialogTemplate& layout, const std::string& name) {
  const std::string key = ControlKey(name);
  int32_t id = 0;
  const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), id);
  // The whole key has to be a number: "25" is tried as an id, "2nd" is not. A number that is no
  // control's id goes on to the search by text.
  if (error == std::errc() && end == key.data() + key.size())
    for (int32_t i = 0; i < layout.controlCount; ++i)
      if (layout.controls[i].id == id) return i;
  for (int32_t i = 0; i < layout.controlCount; ++i) {
    const PlatformDialogControl& control = layout.controls[i];
    if (!control.text || ControlKey(control.text) != key) continue;
    if (IsClass(control, "static") && i + 1 < layout.controlCount &&
        IsClass(layout.controls[i + 1], "edit"))
      return i + 1;
    // A label with no field after it is returned itself; Run then refuses the step.
    return i;
  }
  std::string known;
  for (int32_t i = 0; i < layout.controlCount; ++i)
    if (!IsClass(layout.controls[i], "static"))
      known += (known.empty() ? "" : ", ") + Shown(layout, i);
  // The qualifier is needed: inside this unnamed namespace the Shown above, which takes a layout,
  // hides the one for strings.
  throw Error("no control '" + zemlo::Shown(Trim(name)) + "' in the dialog \"" +
              (layout.caption ? layout.caption : "") + "\": it has " + known);
}

// Run calls this before its first step, so opensWith holds what the plug-in set up and not what
// the script changed.
OwnDialog Record(HWND dialog, const PlatformDialogTemplate& layout) {
  OwnDialog opened{true,
                   layout.caption ? layout.caption : "",
                   layout.faceName ? layout.faceName : "",
                   layout.x,
                   layout.y,
                   layout.cx,
                   layout.cy,
                   layout.pointSize,
                   layout.style,
                   {}};
  for (int32_t i = 0; i < layout.controlCount; ++i) {
    const PlatformDialogControl& c = layout.controls[i];
    OwnControl control{
        c.id, c.className ? c.className : "", c.text ? c.text : "", c.x, c.y, c.cx, c.cy, c.style,
        {}};
    if (IsCheckBox(c)) {
      control.opensWith = IsDlgButtonChecked(dialog, c.id) == BST_CHECKED ? "checked" : "unchecked";
    } else if (IsClass(c, "edit")) {
      char text[256] = {};
      GetDlgItemTextA(dialog, c.id, text, sizeof text);
      // The quotes tell an empty field, shown as "", from a push button, whose opensWith stays
      // empty.
      control.opensWith.append("\"").append(text).append("\"");
    }
    opened.controls.push_back(control);
  }
  return opened;
}

}  // namespace

std::string StyleNames(uint32_t style, const std::string& className) {
  // Which bits a name stands for depends on what carries them: DS_ on a dialog, ES_ on an edit.
  enum Carrier { kAny, kDialog, kEdit };
  // WS_CAPTION contains the WS_BORDER bit and has to come before it: the loop clears the bits it
  // has named, so a caption isn't listed as a border too. DS_MODALFRAME and ES_AUTOHSCROLL are
  // both 0x80; the carrier decides between them.
  static const struct {
    uint32_t bit;
    const char* name;
    Carrier carrier;
  } kNames[] = {
      {WS_POPUP, "WS_POPUP", kAny},
      {WS_CHILD, "WS_CHILD", kAny},
      {WS_VISIBLE, "WS_VISIBLE", kAny},
      {WS_CAPTION, "WS_CAPTION", kAny},
      {WS_BORDER, "WS_BORDER", kAny},
      {WS_SYSMENU, "WS_SYSMENU", kAny},
      {WS_GROUP, "WS_GROUP", kAny},
      {WS_TABSTOP, "WS_TABSTOP", kAny},
      {DS_MODALFRAME, "DS_MODALFRAME", kDialog},
      {DS_SETFONT, "DS_SETFONT", kDialog},
      {ES_AUTOHSCROLL, "ES_AUTOHSCROLL", kEdit},
  };
  const std::string kind = Lower(className);
  const Carrier carrier = kind.empty() ? kDialog : kind == "edit" ? kEdit : kAny;
  std::string names;
  const auto add = [&names](const char* name) {
    if (!names.empty()) names += ' ';
    names += name;
  };
  if (kind == "button") {
    // Button types are numbers, not flags: BS_AUTOCHECKBOX is 3 and BS_DEFPUSHBUTTON 1, so a bit
    // test would find the second in the first.
    const uint32_t type = style & BS_TYPEMASK;
    add(type == BS_DEFPUSHBUTTON  ? "BS_DEFPUSHBUTTON"
        : type == BS_AUTOCHECKBOX ? "BS_AUTOCHECKBOX"
                                  : "BS_PUSHBUTTON");
    style &= ~BS_TYPEMASK;
  } else if (kind == "static") {
    add((style & 0xFu) == SS_RIGHT ? "SS_RIGHT" : "SS_LEFT");
    style &= ~0xFu;
  }
  for (const auto& n : kNames) {
    if (n.carrier != kAny && n.carrier != carrier) continue;
    if ((style & n.bit) == n.bit) add(n.name), style &= ~n.bit;
  }
  if (style) {
    char rest[16];
    std::snprintf(rest, sizeof rest, "0x%X", style);
    add(rest);
  }
  return names;
}

DialogScript::DialogScript(const std::string& script) {
  if (!script.empty()) {
    // With <= a trailing comma gets one more turn, which refuses the empty step after it: "OK,"
    // has size 3 and comes back with begin at 3.
    for (size_t begin = 0; begin <= script.size();) {
      const size_t comma = std::min(script.find(',', begin), script.size());
      Step step;
      step.text = Trim(script.substr(begin, comma - begin));
      // The first '=' splits the step, so a value may contain further ones, but no comma. Blanks
      // right after the '=' stay in the value.
      const size_t equals = step.text.find('=');
      step.name = step.text.substr(0, equals);
      if (equals != std::string::npos) {
        step.hasValue = true;
        step.value = step.text.substr(equals + 1);
      }
      if (ControlKey(step.name).empty())
        throw Error("bad dialog script '" + zemlo::Shown(script) +
                    "': each step names a control, as in Red Channel=on,OK");
      steps_.push_back(step);
      begin = comma + 1;
    }
  }
  // Registered last, as a constructor that throws runs no destructor to undo it. The driver is
  // handed this pointer, so the object must stay in place until Finish or the destructor.
  PlatformSetDialogDriver(&DialogScript::Drive, this);
}

DialogScript::~DialogScript() { PlatformSetDialogDriver(nullptr, nullptr); }

OwnDialog DialogScript::Finish() {
  PlatformSetDialogDriver(nullptr, nullptr);
  // An error that Drive stored is thrown here, outside the plug-in's call.
  if (!error_.empty()) throw Error(error_);
  return opened_;
}

// Runs inside the plug-in's DialogBoxParamA: nothing may be thrown through it.
INT_PTR DialogScript::Drive(HWND dialog, void* context) {
  auto& script = *static_cast<DialogScript*>(context);
  try {
    script.Run(dialog);
  } catch (const std::exception& error) {
    if (script.error_.empty()) script.error_ = error.what();
  }
  return 0;
}

void DialogScript::Run(HWND dialog) {
  const PlatformDialogTemplate* layout = PlatformDialogTemplateOf(dialog);
  if (!layout) return;
  opened_ = Record(dialog, *layout);
  std::string closedBy;
  for (const Step& step : steps_) {
    if (!PlatformDialogIsOpen(dialog))
      throw Error("bad step '" + zemlo::Shown(step.text) + "': the dialog was closed by '" +
                  closedBy + "' before it");
    const int32_t i = FindControl(*layout, step.name);
    const PlatformDialogControl& control = layout->controls[i];
    const std::string shown = Shown(*layout, i);
    // Tested before the plain button, since a check box has the class "button" too.
    if (IsCheckBox(control)) {
      const std::string value = Lower(Trim(step.value));
      if (!step.hasValue || (value != "on" && value != "off"))
        throw Error("bad step '" + zemlo::Shown(step.text) + "': " + shown +
                    " is a check box: =on or =off");
      // A click toggles, so it is sent only when the state differs: =on for a box already checked
      // does nothing.
      const bool checked = IsDlgButtonChecked(dialog, control.id) == BST_CHECKED;
      if (checked != (value == "on")) PlatformDialogClick(dialog, control.id);
    } else if (IsClass(control, "button")) {
      if (step.hasValue)
        throw Error("bad step '" + zemlo::Shown(step.text) + "': " + shown +
                    " is a button: name it to click it");
      PlatformDialogClick(dialog, control.id);
      // The click may have closed the dialog; the step is kept for the message in case another one
      // follows.
      closedBy = step.text;
    } else if (IsClass(control, "edit")) {
      if (!step.hasValue)
        throw Error("bad step '" + zemlo::Shown(step.text) + "': " + shown +
                    " is a field: give it a value, " + shown + "=...");
      SetDlgItemTextA(dialog, control.id, step.value.c_str());
      // WM_COMMAND carries the notification in the high word and the id in the low one: EN_CHANGE
      // (0x300) from control 1001 gives 0x030003E9. The mask keeps a negative id out of the high
      // word.
      const UINT command = (EN_CHANGE << 16) | (static_cast<UINT>(control.id) & 0xFFFFu);
      SendMessageA(dialog, WM_COMMAND, command, 0);
    } else {
      throw Error("bad step '" + zemlo::Shown(step.text) + "': '" + shown + "' is a label");
    }
  }
  opened_.leftOpen = PlatformDialogIsOpen(dialog) != 0;
}

}  // namespace zemlo
