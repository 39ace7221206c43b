-- A test screen of every basic widget, opened in place of the main script by
-- the smoke test: a picture, a text, a slider, a text edit and a button that
-- closes the screen. Once it is closed the program quits.
local font = { 'fonts/default.mvec', 20, Color(58, 38, 48) }

return function()
  PushModal('testscreen')
  MakeDialog {
    Bitmap { name = 'backdrop', x = 0, y = 0, image = 'common/dialog_large',
    Text { name = 'caption', x = 40, y = 60, w = 400, h = 40, label = 'optionstitle', font = font },
    Slider { name = 'slider', x = 40, y = 150, w = 260, h = 26, hslider = true,
             railtop = 'common/slider/rail_left', railmid = 'common/slider/rail_hmid',
             railbot = 'common/slider/rail_right',
             sliderimage = 'common/slider/knob', sliderrollimage = 'common/slider/knob_rollover' },
    Bitmap { name = 'field', x = 40, y = 220, image = 'common/textfield' },
    TextEdit { name = 'edit', x = 48, y = 224, w = 248, h = 30, font = font },
    Button { name = 'close', x = 200, y = 330, w = 200, h = 52, label = 'optionsdone', font = font,
             graphics = { 'common/button_normal', 'common/button_pressed', 'common/button_rollover' },
             command = function() gTestScreenClosed = true; PopModal() end },
    },
  }
  DebugOut('test screen open')
  while not gTestScreenClosed do WaitForMessage(100) end
  DebugOut('test screen closed')
  PostMessage(CreateNamedMessage(kQuitNow, 'quit'))
end
