/*
 * Drives the unit fields and the validators in a real window, partly through simulated mouse and
 * keyboard input and partly by calling them directly. Each fixture test gets a fresh frame, gives
 * a field the focus, sends keys and then compares the shown text with the stored number. The
 * length unit is shared by the whole process, so it is reset before and after each of these tests.
 * Simulated input needs the events pumped before its effect can be checked.
 */
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/fileconf.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/uiaction.h>

#include "tests/support/GuiTestSupport.h"
#include "units/ChoiceValidators.h"
#include "units/NumValidator.h"
#include "units/UnitCtrl.h"

namespace {

// A window with two unit fields and a plain text field after them.
class UnitFields : public testing::Test
{
protected:
    void SetUp() override
    {
        GetUnitTrans(UNIT_LENGTH).SetUnit(0);
        frame = new wxFrame(nullptr, wxID_ANY, "fields", wxPoint(50, 50), wxSize(400, 200));
        panel = new wxPanel(frame);
        auto* column = new wxBoxSizer(wxVERTICAL);
        // Creation order is also the tab order, which the tests of Tab, Shift+Tab and Return rely
        // on.
        first = new wxUnitCtrl(panel, wxID_ANY);
        second = new wxUnitCtrl(panel, wxID_ANY);
        plain = new wxTextCtrl(panel, wxID_ANY, "plain");
        // The element type is spelled out because the pointers have different types, from which no
        // common list type can be deduced.
        for (wxWindow* w : std::initializer_list<wxWindow*>{first, second, plain})
            column->Add(w, 0, wxEXPAND | wxALL, 4);
        panel->SetSizer(column);
        frame->Show();
        frame->Raise();
        PumpEvents(300);
        plain->SetFocus(); // the fields start without the focus
        PumpEvents(100);
    }
    void TearDown() override
    {
        // Destroy only schedules the deletion of a top-level window, so events are pumped to let
        // it and its fields go before the unit is reset.
        frame->Destroy();
        PumpEvents(50);
        GetUnitTrans(UNIT_LENGTH).SetUnit(0);
    }

    void FocusField(wxWindow* field)
    {
        // A click, as a user would, so the window manager gives the focus.
        wxUIActionSimulator sim;
        sim.MouseMove(field->GetScreenRect().GetPosition() + wxPoint(10, 8));
        sim.MouseClick();
        // The result of the wait is not checked here; a test that must have the focus asserts it
        // itself. The extra pumping lets the focus handlers finish.
        PumpUntil([field] { return wxWindow::FindFocus() == field; }, 2000);
        PumpEvents(100);
    }
    // The keys go to whichever window has the focus, so FocusField comes first.
    void Type(const char* text)
    {
        wxUIActionSimulator sim;
        sim.Text(text);
        PumpEvents(150);
    }
    void Key(int key, int modifiers = wxMOD_NONE)
    {
        wxUIActionSimulator sim;
        sim.Char(key, modifiers);
        PumpEvents(150);
    }

    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
    wxUnitCtrl* first = nullptr;
    wxUnitCtrl* second = nullptr;
    wxTextCtrl* plain = nullptr;
};

} // namespace

TEST_F(UnitFields, FocusShowsTheBareNumberSelected)
{
    first->SetNumber(12.5);
    EXPECT_EQ(first->GetValue(), "12.5 mm");
    FocusField(first);
    ASSERT_EQ(wxWindow::FindFocus(), first);
    EXPECT_EQ(first->GetValue(), "12.5");
    EXPECT_EQ(first->GetStringSelection(), "12.5");
}

TEST_F(UnitFields, TypingAValueWithAUnitAndLeaving)
{
    first->SetNumber(12.5);
    FocusField(first);
    // The focus has selected the old text, so typing replaces it. The number follows while typing:
    // 1 inch is 25.4 mm before the field is left.
    Type("1 inch");
    EXPECT_DOUBLE_EQ(first->GetNumber(), 25.4);
    Key(WXK_TAB);
    EXPECT_EQ(wxWindow::FindFocus(), second);
    EXPECT_EQ(first->GetValue(), "25.4 mm");
    EXPECT_DOUBLE_EQ(first->GetNumber(), 25.4);
}

TEST_F(UnitFields, EscapeRestoresTheInitialValue)
{
    first->SetNumber(12.5);
    FocusField(first);
    Type("7");
    EXPECT_DOUBLE_EQ(first->GetNumber(), 7);
    Key(WXK_ESCAPE);
    EXPECT_DOUBLE_EQ(first->GetNumber(), 0); // the control's initial value, not 12.5
    EXPECT_EQ(first->GetValue(), "0 mm");
}

TEST_F(UnitFields, RelativeEntryIsReadAgainOnEveryKey)
{
    first->SetNumber(10);
    FocusField(first);
    Type("~5");
    EXPECT_DOUBLE_EQ(first->GetNumber(), 15);
    // The text is now "~50" and is added to the number the previous key left: 15 + 50 = 65, not 10
    // + 50 = 60.
    Type("0");
    EXPECT_DOUBLE_EQ(first->GetNumber(), 65);
}

TEST_F(UnitFields, NavigationAndEditingShortcutsAreSwallowed)
{
    first->SetNumber(12.5);
    FocusField(first);
    long from = 0, to = 0;
    first->GetSelection(&from, &to);
    // The four characters of "12.5" are selected. Home or End would normally collapse that
    // selection, so its length shows whether the keys got through.
    ASSERT_EQ(to - from, 4);
    Key(WXK_HOME);
    Key(WXK_END);
    first->GetSelection(&from, &to);
    EXPECT_EQ(to - from, 4); // the selection is still whole
    Key('X', wxMOD_CONTROL); // cut
    EXPECT_EQ(first->GetValue(), "12.5");
    // Right drops the selection and puts the cursor at the end, so Backspace removes just the 5.
    // The remaining "12." still reads as 12.
    Key(WXK_RIGHT); // arrows work
    Key(WXK_BACK);  // and so does backspace
    EXPECT_EQ(first->GetValue(), "12.");
    EXPECT_DOUBLE_EQ(first->GetNumber(), 12);
}

TEST_F(UnitFields, ReturnGoesForwardShiftTabGoesBack)
{
    FocusField(second);
    Key(WXK_TAB, wxMOD_SHIFT);
    EXPECT_EQ(wxWindow::FindFocus(), first);
    Key(WXK_RETURN);
    EXPECT_EQ(wxWindow::FindFocus(), second);
}

TEST_F(UnitFields, ClampedAndRedrawnInANewUnit)
{
    first->SetNumber(2e17);
    EXPECT_DOUBLE_EQ(first->GetNumber(), 1e17);
    EXPECT_EQ(first->GetValue(), "1e17 mm");
    first->SetNumber(25.4);
    // No number is set again after this: the 25.4 mm stay stored and are shown as 25.4 / 25.4 = 1
    // inch.
    GetUnitTrans(UNIT_LENGTH).SetUnit(6); // "inch": every length field is redrawn
    EXPECT_EQ(first->GetValue(), "1 inch");
    second->SetQuantity(UNIT_PLAIN3);
    second->SetNumber(500);
    // This quantity has an empty unit text, but the space between number and unit remains.
    EXPECT_EQ(second->GetValue(), "500 ");
}

TEST_F(UnitFields, ValidateOnADisabledFieldLeavesTheVariable)
{
    double bound = 3;
    auto* field = new wxTextCtrl(panel, wxID_ANY);
    field->SetValidator(wxNumValidator(&bound, 0, 100, UNIT_LENGTH));
    // SetValidator stores a clone, so the validator in use has to be fetched from the field. The
    // clone still points to the same variable.
    auto* validator = dynamic_cast<wxNumValidator*>(field->GetValidator());
    validator->SetNumber(250); // clamped to 100
    field->Enable(false);
    // Validate accepts the disabled field without writing, so the variable keeps 3. The direct
    // transfer below does write, and stores the clamped 100.
    EXPECT_TRUE(validator->Validate(panel));
    EXPECT_EQ(bound, 3);
    EXPECT_TRUE(validator->TransferFromWindow());
    EXPECT_EQ(bound, 100);
    // The wrong kind of window fails every transfer.
    auto* box = new wxCheckBox(panel, wxID_ANY, "x");
    box->SetValidator(wxNumValidator(&bound, 0, 100, UNIT_LENGTH));
    EXPECT_FALSE(box->GetValidator()->TransferToWindow());
}

TEST_F(UnitFields, SliderValidatorWithANegativeScale)
{
    double bound = 0.5;
    auto* slider = new wxSlider(panel, wxID_ANY, 0, 0, 100);
    // A negative scale reverses the slider: value = (100 - position) * 2 / 100. So 0.5 gives
    // position 75, and position 30 gives 70 * 2 / 100 = 1.4.
    slider->SetValidator(wxSliderValidator(&bound, -2));
    // Starts at a position the slider cannot have, so the check below proves that the transfer
    // also sent a tracking event.
    int tracked = -1;
    slider->Bind(wxEVT_SCROLL_THUMBTRACK, [&tracked](wxScrollEvent& e) { tracked = e.GetPosition(); });
    ASSERT_TRUE(slider->GetValidator()->TransferToWindow());
    EXPECT_EQ(slider->GetValue(), 75);
    EXPECT_EQ(tracked, 75);
    slider->SetValue(30);
    ASSERT_TRUE(slider->GetValidator()->TransferFromWindow());
    EXPECT_DOUBLE_EQ(bound, 1.4);
}

TEST_F(UnitFields, CheckAndRadioValidators)
{
    double ticked = 0;
    auto* box = new wxCheckBox(panel, wxID_ANY, "x");
    box->SetValidator(wxCheckValidator(&ticked));
    box->SetValue(true);
    ASSERT_TRUE(box->GetValidator()->TransferFromWindow());
    EXPECT_EQ(ticked, 1.0);
    int changes = 0;
    panel->Bind(wxEVT_VALIDATOR_CHANGED, [&changes](wxCommandEvent&) { ++changes; });
    auto* check = dynamic_cast<wxCheckValidator*>(box->GetValidator());
    // Setting the value through the validator updates the box and sends one change event, which
    // reaches the handler on the panel.
    check->SetDouble(0);
    EXPECT_FALSE(box->GetValue());
    EXPECT_EQ(changes, 1);
    check->SetBool(true); // another mode: nothing happens
    EXPECT_FALSE(box->GetValue());

    int choice = 2;
    auto* radio = new wxRadioButton(panel, wxID_ANY, "two", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    // The button stands for the value 2 and is selected because the variable holds 2. Unchecking
    // it through the validator writes 0 to the variable.
    radio->SetValidator(wxRadioValidator(&choice, 2));
    ASSERT_TRUE(radio->GetValidator()->TransferToWindow());
    EXPECT_TRUE(radio->GetValue());
    dynamic_cast<wxRadioValidator*>(radio->GetValidator())->SetChecked(false);
    EXPECT_EQ(choice, 0);
}

TEST_F(UnitFields, ConfigValidatorReadsAndWritesItsKey)
{
    auto* config = new wxFileConfig(wxEmptyString, wxEmptyString, TestUserDir() + "validator.ini", wxEmptyString,
                                    wxCONFIG_USE_LOCAL_FILE);
    // The validator is given just a key, so the config to use must be the global one before the
    // validator is made. The old one is kept to be put back.
    wxConfigBase* previous = wxConfigBase::Set(config);
    config->Write("/Test/Feed", 42.0);
    auto* field = new wxTextCtrl(panel, wxID_ANY);
    field->SetValidator(wxConfigValidator("/Test/Feed", 7, 0, 100, UNIT_PLAIN2));
    auto* validator = dynamic_cast<wxConfigValidator*>(field->GetValidator());
    // The stored 42 wins over the default 7.
    EXPECT_DOUBLE_EQ(validator->GetNumber(), 42);
    validator->SetNumber(150);
    EXPECT_TRUE(validator->TransferFromWindow());
    EXPECT_DOUBLE_EQ(config->ReadDouble("/Test/Feed", 0), 100);
    // Set returns the config it replaces, here the test's own, which is then deleted.
    delete wxConfigBase::Set(previous);
}

TEST(ValidatorClasses, AreMadeByName)
{
    // wxCreateDynamicObject returns null for a name that is not registered with the toolkit's
    // class information, so a class that lost its registration fails here by name.
    for (const char* name :
         {"wxNumValidator", "wxConfigValidator", "wxRadioValidator", "wxSliderValidator", "wxCheckValidator",
          "wxUnitCtrl", "cUnitTrans"}) {
        wxObject* made = wxCreateDynamicObject(name);
        EXPECT_NE(made, nullptr) << name;
        // Windows are removed with Destroy, while the other objects are plainly deleted.
        if (auto* window = dynamic_cast<wxWindow*>(made))
            window->Destroy();
        else
            delete made;
    }
}
