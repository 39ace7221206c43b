// Every asset name and string-table label the program reads, each written
// here with what it must hold. The program's code writes the names itself;
// the asset lint checks the pack against these rows, so a name the code
// reads and the pack lacks fails the lint.
//
// A name with a printf number ("city_%02d") stands for every value from
// first to last. Picture names may omit the extension, as the loader does.
#pragma once

#include <cstddef>

// Describes, as one compile-time table, what each asset or label the program asks for must be
// like. A row of kAssetRefs joins a TAssetKind, a name, TAssetRule bits and the few values that
// kind or those bits need; whatever a row leaves out stays zero or an empty string. The first
// fourteen rows also have TAssetRefId numbers, which are plain indexes into the table, so their
// order matters. AssetRefNamed compares a row's name with an expected one, and the static_assert
// at the end runs it for each id, so moving one of those rows without its id stops the build. The
// table is constant and nothing here changes it at run time.
enum class TAssetKind {
  // A picture row may carry a size, but the size means something only together with one of the
  // three size rules. Most names here have no extension; common/cursor.png spells its own out.
  kPicture,      // PNG or JPEG
  // An effect needs no minSeconds, unlike music. Variants of one effect share a row through a
  // numbered name, as sfx_checker_fall_%d does for 0 to 5.
  kSound,        // Ogg Vorbis effect
  // The length comes from the row's last field: both music rows ask for 30 seconds, since a short
  // loop would repeat too often to serve as background.
  kMusic,        // Ogg Vorbis loop: at least minSeconds, no jump where it wraps
  // An empty defines asks for no particular global. With one, the reader depends on those exact
  // names: each of the three metro/board layouts must set kX, kY, kHoleX, kHoleY, kDX and kDY, so
  // a new board width needs the same six.
  kScript,       // Lua source or chunk; defines lists the globals it must set
  // The row names the .xml, but the globals in defines belong to the script that goes with it. For
  // common/hilite.xml those are FadeIn, FadeOut and UnDrop, so renaming one in the script breaks
  // the row though the .xml is unchanged.
  kAnimation,    // animation description (.xml); its script defines `defines`
  // Used for settings.xml, which must exist, and for metro/metrospecnew.xml, which is optional
  // because the program writes it itself at exit.
  kXml,          // XML file
  kText,         // plain text
  // Held by the one row strings.xml. The names in kLabel and kFormatLabel rows are entries looked
  // up in such a table, not files of the pack.
  kStringTable,  // the spreadsheet XML of labels
  // The name is the lookup key, so punctuation counts, as in "draw!". A label given arguments
  // states how many: checkerformat is given 2, yourrank 1, and a plain title 0.
  kLabel,        // a string-table label; args = how many %n% it is given
  // Kept apart from kLabel because C formatting trusts the text: a conversion that is missing,
  // extra or of another type than the argument passed gives undefined behaviour. The letters stand
  // in argument order, so "ds" for gameselector means an integer first and then a string. A
  // translation must keep that order.
  kFormatLabel,  // a label used as a C format; defines = its conversions ("ddd")
};

// Each rule is its own bit, so a row can join several with |. The cursor's kAssetAtMost |
// kAssetColourKey is 4 | 16 = 20. The enum is unscoped with unsigned beneath it, so the joined
// value goes into TAssetRef::rules without a cast; an enum class would need one in every such row.
enum TAssetRule : unsigned {
  // Set on rows whose loss costs only decoration, such as the particle scripts under fx/, and on
  // files that may not exist yet, such as metro/metrospecnew.xml. A row without this bit is
  // required, so leaving it off is the stricter choice for a new row.
  kAssetOptional = 1u << 0,     // the program copes without it
  // For small pictures that are scaled up to cover an area. common/black is at least 8 x 6 and
  // scaled 100, which gives 800 x 600. common/grey is at least 7 x 5 and scaled 120, which gives
  // 840 x 600; a width of 6 would give only 720 and leave a strip of an 800-wide screen bare.
  kAssetAtLeast = 1u << 1,      // width/height are the smallest size
  // For pictures that must fit into a fixed space: the cursor within 64 x 64, and a building
  // facade within 600 x 600, so that it does not run under the side bar.
  kAssetAtMost = 1u << 2,       // width/height are the largest size
  // For pictures placed by a fixed offset or filling the whole screen. A band is 46 x 46 because
  // its centre is taken as (23, 23), half of each side; a 48 x 48 band would have its centre at
  // (24, 24) and sit one pixel off the run.
  kAssetExact = 1u << 3,        // width/height exactly
  // Such a picture marks its hole by colour and not by alpha, so soft, half-transparent edges
  // cannot be used in it. Only the cursor row sets this.
  kAssetColourKey = 1u << 4,    // drawn colour keyed: opaque, magenta is the hole
  // Set where something behind must be fully covered or filled, as with common/black, the default
  // image of a fade. One clear pixel there would become a large see-through block once scaled up
  // 100 times.
  kAssetOpaque = 1u << 5,       // no transparent pixel
  // Stronger than merely having transparency: a solid pixel in the end-of-match veil would hide
  // the board, and a fully clear one would leave a bright gap. It therefore cannot be met together
  // with kAssetOpaque or kAssetInvisible.
  kAssetTranslucent = 1u << 6,  // every pixel partly transparent
  // For a picture that takes up a place but must show nothing. Only common/clear, the map's
  // placeholder, sets it; a faint pixel in it would be drawn wherever the placeholder stands.
  kAssetInvisible = 1u << 7,    // every pixel fully transparent
  // Set on the two fire and the two drill animations, which also name the functions that call the
  // match back. An animation that loops would play its effect on the board again and again.
  kAssetPlaysOnce = 1u << 8,    // an animation played once: its script ends it (done())
};

// A plain aggregate, so rows are filled by position in the order of the fields below. Adding a
// field anywhere but at the end shifts the values in every row that reaches past it, and many
// would still compile because most fields are ints. kind, name and reader have no default and
// belong in every row; the others may be left off from the right.
struct TAssetRef {
  // Also decides how the shared fields are read: defines holds names of globals for a script or
  // animation, but conversion letters for a format label.
  TAssetKind kind;
  // Must not be null, because AssetRefNamed reads through it at once. A name holds at most one
  // printf conversion, since there is a single range to fill it. That is why the bands need
  // separate rows for _5, _7 and _9: in "h_%d_5" only the 2 or 3 varies.
  const char* name;
  // Free text for people. Nothing in this header tests it, so it can be reworded without touching
  // an id or a check.
  const char* reader;  // who reads it, for the lint's messages
  // An or of TAssetRule bits. Zero means the asset is required and has no extra demands beyond its
  // kind.
  unsigned rules = 0;
  // In pixels, and set only in rows that also carry kAssetAtLeast, kAssetAtMost or kAssetExact.
  // Without one of those bits a size would not say whether it is a floor, a ceiling or the exact
  // value.
  int width = 0, height = 0;
  // Both ends are included. music_theme%d with 1 and 3 stands for three files, and postcard_%02d
  // with 0 and 5 for six, postcard_00 to postcard_05. When a name has no conversion both stay 0
  // and mean nothing, so a range must be filled in whenever a number is put into a name.
  int first = 0, last = 0;   // range of a numbered name
  // Counts the values put into a kLabel's text. Format labels leave it 0 and list their
  // conversions in defines, where the types are needed as well as the number.
  int args = 0;              // arguments a label is expanded with
  // Global names are separated by single spaces. The long mainloop.lua list is split over two
  // literals, which the compiler joins with nothing between, so the space after AcceptPlayer must
  // stay or it would run into GameConnectionLost. Conversion letters are written without spaces,
  // as in "ddd". The default is an empty string and not null, so it can be read without a null
  // test.
  const char* defines = "";  // globals of a script, conversions of a format
  // Set only by music rows. It is the last field, so a row that uses it must write out all the
  // earlier ones: six zeros, an empty defines and then 30.
  int minSeconds = 0;
};

// The row numbers code uses to ask for a name.
enum TAssetRefId : int {
  // Starts at 0 with no explicit values, so each id equals its row's index and the two lists must
  // grow in the same order. The enum is unscoped, which lets an id index kAssetRefs directly.
  kRefStrings,
  kRefInstallKey,
  kRefSettings,
  kRefStyle,
  // Row 4. If a row were inserted above the cursor's, this id would pick the new row and the
  // cursor would move to 5; the static_assert catches that.
  kRefCursor,
  kRefPopup,
  kRefGlow,
  kRefHilite,
  kRefRedFrame,
  kRefBlackFrame,
  // Names common/grey, whose text is also the start of common/greyfeather two rows further on. The
  // check tells them apart only because it compares to the end of both names.
  kRefGreyVeil,
  kRefClear,
  kRefGreyFeather,
  // Value 13, the last row with an id. Rows after it can be added, moved or removed freely. A new
  // id needs its row directly after this one, and a new term in the static_assert, which does not
  // pick up ids by itself.
  kRefBlack,
};

// The values after the reader text run: rules, width, height, first, last, args, defines,
// minSeconds. The label "welcome" ends in 0, 0, 0, 0, 0, 2, which puts 2 into args, while
// gamemode%02d ends in 0, 0, 0, 0, 13, which makes 13 the last number. One zero too many or too
// few gives another valid row with another meaning, so count them. Being inline, the table is one
// object however many sources include this header.
inline constexpr TAssetRef kAssetRefs[] = {
    // Root of the pack.
    {TAssetKind::kStringTable, "strings.xml", "TPlatform (string table)"},
    {TAssetKind::kText, "install.txt", "TPrefs::Load (install key)", kAssetOptional},
    {TAssetKind::kXml, "settings.xml", "TMPDispatch::LoadSettings"},
    {TAssetKind::kScript, "style.lua", "TFloatingText, FadeoutScore, GrowMessage (require 'style.lua')", 0, 0, 0,
     0, 0, 0, "FloatingScoreStyle BigFloatingScoreStyle"},
    // common/
    {TAssetKind::kPicture, "common/cursor.png", "GameMain (software cursor)",
     kAssetAtMost | kAssetColourKey, 64, 64},
    {TAssetKind::kPicture, "common/popup", "TMouseHover (hover help background)"},
    {TAssetKind::kPicture, "common/glow", "TClassicGame::CheckBoard (winning run glow)"},
    {TAssetKind::kAnimation, "common/hilite.xml", "TColumnFlash::SetHilite", 0, 0, 0, 0, 0, 0,
     "FadeIn FadeOut UnDrop"},
    {TAssetKind::kPicture, "common/redframe", "TMetroGame::Draw (turn frame)"},
    {TAssetKind::kPicture, "common/blackframe", "TMetroGame::Draw (turn frame)"},
    {TAssetKind::kPicture, "common/grey", "TMetroGame::Draw (end-of-match veil, scaled 120)",
     kAssetAtLeast | kAssetTranslucent, 7, 5},
    {TAssetKind::kPicture, "common/clear", "PostcardSelect::BuildMap (placeholder)", kAssetInvisible},
    {TAssetKind::kPicture, "common/greyfeather", "PostcardSelect::BuildMap (locked city cover)"},
    {TAssetKind::kPicture, "common/black", "FadeDialog::Init (default image, scaled 100)",
     kAssetAtLeast | kAssetOpaque, 8, 6},
    {TAssetKind::kScript, "common/arrow%d.lua", "TClassicGame::OnMouseMove (column arrow by landing row)", 0, 0, 0,
     0, 5, 0, "DoAnim"},
    // classic/ and its checkers.
    {TAssetKind::kScript, "classic/board.lua", "TClassicGame::Init (board layout)", 0, 0, 0, 0, 0, 0,
     "Board BackgroundImg"},
    {TAssetKind::kPicture, "classic/classic-board", "TClassicGame::Init (board picture over the checkers)"},
    {TAssetKind::kScript, "classic/layout.lua", "TClassicGame::CreateGameWindow (game screen)"},
    {TAssetKind::kScript, "classic/classicskill.lua", "TClassicGame::Animate (skill dialog)"},
    {TAssetKind::kScript, "classic/gameover.lua", "TClassicGame::CheckBoard (game-over dialog)"},
    {TAssetKind::kAnimation, "classic/checker-flip.xml", "TClassicGame turn indicator", 0, 0, 0, 0, 0, 0,
     "FIRST_FRAME LAST_FRAME GoToRed GoToBlue"},
    {TAssetKind::kPicture, "checkers/red_classic", "classic checkers and hover checker"},
    {TAssetKind::kPicture, "checkers/black_classic", "classic checkers and hover checker"},
    // The city checkers' faces and overlays.
    {TAssetKind::kPicture, "checkers/red", "TChecker::ReadDefinition (city, side 1)"},
    {TAssetKind::kPicture, "checkers/black", "TChecker::ReadDefinition (city, side 0)"},
    {TAssetKind::kPicture, "checkers/rock", "TChecker::ReadDefinition (fireproof block)"},
    {TAssetKind::kPicture, "checkers/wood", "TChecker::ReadDefinition (block)"},
    {TAssetKind::kPicture, "checkers/red_logo", "TChecker::CreateSprite (plain red overlay)"},
    {TAssetKind::kPicture, "checkers/black_logo", "TChecker::CreateSprite (plain black overlay)"},
    // Checker effects the city match shows; without them a checker only
    // lacks its embers and its put-out animation.
    {TAssetKind::kScript, "fx/qrx_fire_embers.lua", "TChecker::StartIdleAnimation (fire embers)", kAssetOptional},
    // The city match's scripts.
    {TAssetKind::kScript, "metro/checkerdef.lua", "TMetroGame::RegisterScriptFunctions (checker definitions)", 0, 0,
     0, 0, 0, 0, "NormalChecker Fire Water Helium DeadWood DeadRock Scoring VNScoring"},
    {TAssetKind::kScript, "metro/metropreload.lua", "TMetroGame state 2 (what the loading screen loads)", 0, 0, 0, 0,
     0, 0, "PreloadAssets PreloadAssetsCount PreloadFunctions PreloadFunctionsCount"},
    {TAssetKind::kScript, "metro/layouts/plain/layout.lua", "TMetroGame::CreateGameWindow (match screen)"},
    {TAssetKind::kScript, "metro/board/layout7x6.lua", "TMetroGame::RealInit (7-wide board constants)", 0, 0, 0, 0,
     0, 0, "kX kY kHoleX kHoleY kDX kDY"},
    {TAssetKind::kScript, "metro/board/layout9x6.lua", "TMetroGame::RealInit (9-wide board constants)", 0, 0, 0, 0,
     0, 0, "kX kY kHoleX kHoleY kDX kDY"},
    {TAssetKind::kScript, "metro/board/layout5x5.lua", "TMetroGame::RealInit (5-wide board constants)", 0, 0, 0, 0,
     0, 0, "kX kY kHoleX kHoleY kDX kDY"},
    {TAssetKind::kAnimation, "metro/anim/fire-extinguish.xml", "TChecker::ExtinguishFire", kAssetOptional},
    // The city board: the window and rim cut into the building, and the
    // cell decorations of board maps.
    {TAssetKind::kPicture, "metro/board/alpha", "TBoardTexture::Build (window behind each open cell)", kAssetOpaque},
    {TAssetKind::kPicture, "metro/board/rim", "TBoardTexture::Build (frame around each hole)"},
    {TAssetKind::kPicture, "metro/houses/dot", "ParseBoardLayout (stop cell)"},
    {TAssetKind::kPicture, "metro/houses/arrow", "ParseBoardLayout (conveyor cell, pointing west)"},
    // The animations that call the city match back, and the effects it
    // shows; without an effect a move only lacks its particles.
    // Each plays once on the board: it ends itself, or its last frame stays.
    {TAssetKind::kAnimation, "metro/anim/fire-black-consume.xml", "FireTest (black fire burns; ReleaseFire, Enable)",
     kAssetPlaysOnce, 0, 0, 0, 0, 0, "DoAnim"},
    {TAssetKind::kAnimation, "metro/anim/fire-red-consume.xml", "FireTest (red fire burns; ReleaseFire, Enable)",
     kAssetPlaysOnce, 0, 0, 0, 0, 0, "DoAnim"},
    {TAssetKind::kAnimation, "checkers/drill/black/drill-black.xml",
     "RunMapActions (black drill; ToAnimState2, RestoreDrill)", kAssetPlaysOnce, 0, 0, 0, 0, 0, "DoAnim"},
    {TAssetKind::kAnimation, "checkers/drill/red/drill-red.xml",
     "RunMapActions (red drill; ToAnimState2, RestoreDrill)", kAssetPlaysOnce, 0, 0, 0, 0, 0, "DoAnim"},
    {TAssetKind::kScript, "metro/fx/rainchecker.lua",
     "RunMapActions (water storm; StartCloud, StartRain, PutOutFires, StopStorm)", 0, 0, 0, 0, 0, 0, "Start"},
    {TAssetKind::kScript, "fx/qrx_checkeractivate.lua", "TMetroGame::ActivateChecker", kAssetOptional},
    {TAssetKind::kScript, "fx/qrx_stone_response.lua", "StoneResponse (kUpX, kUpY)", kAssetOptional},
    {TAssetKind::kScript, "fx/qrx_heavydrops_dustcloud.lua", "HeavyTest", kAssetOptional},
    {TAssetKind::kScript, "fx/qrx_fireextinguished_steam.lua", "PutOutFires", kAssetOptional},
    {TAssetKind::kScript, "fx/qrx_waterchecker_cloud.lua", "the storm's StartCloud", kAssetOptional},
    {TAssetKind::kScript, "fx/qrx_waterchecker_rain.lua", "the storm's StartRain", kAssetOptional},
    // Bands over short runs: the picture's centre (23, 23) sits on the run's midpoint.
    {TAssetKind::kPicture, "metro/bands/h_%d_5", "TMetroGame::CheckBoard (local side's horizontal short run)",
     kAssetExact, 46, 46, 2, 3},
    {TAssetKind::kPicture, "metro/bands/d_%d_5", "TMetroGame::CheckBoard (local side's diagonal short run)",
     kAssetExact, 46, 46, 2, 3},
    {TAssetKind::kPicture, "metro/bands/h_%d_7", "TMetroGame::CheckBoard (local side's horizontal short run)",
     kAssetExact, 46, 46, 2, 3},
    {TAssetKind::kPicture, "metro/bands/d_%d_7", "TMetroGame::CheckBoard (local side's diagonal short run)",
     kAssetExact, 46, 46, 2, 3},
    {TAssetKind::kPicture, "metro/bands/h_%d_9", "TMetroGame::CheckBoard (local side's horizontal short run)",
     kAssetExact, 46, 46, 2, 3},
    {TAssetKind::kPicture, "metro/bands/d_%d_9", "TMetroGame::CheckBoard (local side's diagonal short run)",
     kAssetExact, 46, 46, 2, 3},
    {TAssetKind::kPicture, "metro/bands/v_%d", "TMetroGame::CheckBoard (local side's vertical short run)",
     kAssetExact, 46, 46, 2, 3},
    {TAssetKind::kPicture, "metro/bands/other/h_%d_5", "TMetroGame::CheckBoard (opponent's horizontal short run)",
     kAssetExact, 46, 46, 2, 3},
    {TAssetKind::kPicture, "metro/bands/other/d_%d_5", "TMetroGame::CheckBoard (opponent's diagonal short run)",
     kAssetExact, 46, 46, 2, 3},
    {TAssetKind::kPicture, "metro/bands/other/h_%d_7", "TMetroGame::CheckBoard (opponent's horizontal short run)",
     kAssetExact, 46, 46, 2, 3},
    {TAssetKind::kPicture, "metro/bands/other/d_%d_7", "TMetroGame::CheckBoard (opponent's diagonal short run)",
     kAssetExact, 46, 46, 2, 3},
    {TAssetKind::kPicture, "metro/bands/other/h_%d_9", "TMetroGame::CheckBoard (opponent's horizontal short run)",
     kAssetExact, 46, 46, 2, 3},
    {TAssetKind::kPicture, "metro/bands/other/d_%d_9", "TMetroGame::CheckBoard (opponent's diagonal short run)",
     kAssetExact, 46, 46, 2, 3},
    {TAssetKind::kPicture, "metro/bands/other/v_%d", "TMetroGame::CheckBoard (opponent's vertical short run)",
     kAssetExact, 46, 46, 2, 3},
    {TAssetKind::kScript, "menu/pausemenu.lua", "TClassicGame::PauseGame (pause menu)", kAssetOptional},
    // Written by the program, not shipped.
    {TAssetKind::kXml, "metro/metrospecnew.xml", "TGameInfo destructor (written at exit, never shipped)",
     kAssetOptional},
    // Music.
    {TAssetKind::kMusic, "audio/common/music_menu.ogg", "main menu and city map (PlayMusic)", 0, 0, 0, 0, 0, 0, "",
     30},
    {TAssetKind::kMusic, "audio/common/music_theme%d.ogg", "city match (random theme)", 0, 0, 0, 1, 3, 0, "", 30},
    // Common sounds.
    {TAssetKind::kSound, "audio/common/sfx_checker_fall_%d.ogg", "classic drops and city falls", 0, 0, 0, 0, 5},
    {TAssetKind::kSound, "audio/common/sfx_win_checkers.ogg", "@DROP (checkers swept off)"},
    {TAssetKind::kSound, "audio/common/sfx_select_column.ogg", "TColumnFlash (column change)"},
    {TAssetKind::kSound, "audio/common/sfx_chat_enter.ogg", "chat client (own line)"},
    {TAssetKind::kSound, "audio/common/sfx_chat_receive.ogg", "chat client (line received)"},
    {TAssetKind::kSound, "audio/common/sfx_typing_%02d.ogg", "TTypingTextEdit (key clicks)", 0, 0, 0, 1, 4},
    {TAssetKind::kSound, "audio/common/sfx_player_connect.ogg", "game client (opponent joined)"},
    {TAssetKind::kSound, "audio/common/sfx_player_disconnect.ogg", "game client (opponent left)"},
    {TAssetKind::kSound, "audio/common/sfx_game_click.ogg", "PostcardSelect (click)"},
    {TAssetKind::kSound, "audio/common/sfx_win_key.ogg", "PostcardSelect (lot key award)"},
    {TAssetKind::kSound, "audio/common/sfx_win_key_city.ogg", "PostcardSelect (city key award)"},
    {TAssetKind::kSound, "audio/metro/sfx_%d_in_a_row.ogg", "TMetroGame::CheckBoard (player scores)", 0, 0, 0, 1, 7},
    {TAssetKind::kSound, "audio/metro/sfx_opponent_connect_%d.ogg", "TMetroGame::CheckBoard (opponent scores)", 0,
     0, 0, 1, 7},
    {TAssetKind::kSound, "audio/metro/sfx_win_cheer.ogg", "TMetroGame::CheckBoard (player line of four)"},
    {TAssetKind::kSound, "audio/metro/sfx_Other_ScoresFour.ogg", "TMetroGame::CheckBoard (opponent line of four)"},
    {TAssetKind::kSound, "audio/metro/sfx_4_checkers_fall.ogg", "TMetroGame (scored checkers removed)"},
    {TAssetKind::kSound, "audio/metro/sfx_win_building.ogg", "TMetroGame (match won)"},
    {TAssetKind::kSound, "audio/metro/sfx_lose_boo.ogg", "TMetroGame (match lost)"},
    {TAssetKind::kSound, "audio/metro/sfx_menu_rollover2.ogg", "OptionsWindow (volume sample)"},
    {TAssetKind::kSound, "audio/metro/sfx_chat_enter.ogg", "TClassicGame preload (chat line)"},
    {TAssetKind::kSound, "audio/metro/sfx_skill_score.ogg", "city game over (skill bonus count-up, looping)"},
    {TAssetKind::kSound, "audio/metro/sfx_fireworks%d.ogg", "GrowMessage (firework bangs)", 0, 0, 0, 1, 2},
    {TAssetKind::kSound, "audio/metro/sfx_flame_burns.ogg", "TMetroGame::FireTest"},
    {TAssetKind::kSound, "audio/metro/sfx_fire_ext_hiss.ogg", "PutOutFires"},
    {TAssetKind::kSound, "audio/metro/sfx_water_rains.ogg", "water checker storm"},
    {TAssetKind::kSound, "audio/metro/sfx_heavy_pass.ogg", "heavy checker (passing a level checker)"},
    {TAssetKind::kSound, "audio/metro/sfx_heavy_popout.ogg", "heavy checker (knocking a checker out)"},
    {TAssetKind::kSound, "audio/metro/sfx_helium_squeeze.ogg", "helium checker (squeeze-out)"},
    {TAssetKind::kSound, "audio/metro/level%dbump.ogg", "level checker knocked out (by level)", 0, 0, 0, 3, 4},
    {TAssetKind::kSound, "audio/metro/sfx_ghost_slide_thru.ogg", "ghost pass"},
    {TAssetKind::kSound, "audio/metro/sfx_arrow_hop.ogg", "conveyor pass"},
    {TAssetKind::kSound, "audio/metro/sfx_hand_select_%d.ogg", "StatusWindow (dialer turn)", 0, 0, 0, 1, 2},
    {TAssetKind::kSound, "audio/metro/sfx_city_select_%d.ogg", "PostcardSelect (city zoom)", 0, 0, 0, 0, 5},
    // Labels the program looks up.
    {TAssetKind::kLabel, "skv", "every message box (title)"},
    {TAssetKind::kLabel, "youwinclassic", "classic result text"},
    {TAssetKind::kLabel, "youloseclassic", "classic result text"},
    {TAssetKind::kLabel, "draw!", "classic result text"},
    {TAssetKind::kLabel, "youwindlg", "GameOverLabel()"},
    {TAssetKind::kLabel, "youlosedlg", "GameOverLabel()"},
    {TAssetKind::kLabel, "drawdlg", "GameOverLabel() (classic)"},
    {TAssetKind::kLabel, "youwinkeydlg", "GameOverLabel() (city win with key)"},
    {TAssetKind::kLabel, "computer", "single player opponent name"},
    {TAssetKind::kLabel, "city_%02d", "city names (registry, chooser, map)", 0, 0, 0, 0, 6},
    {TAssetKind::kLabel, "citylotscreenname", "city match texts cityname and lotname", 0, 0, 0, 0, 0, 1},
    {TAssetKind::kLabel, "waitingformove", "TMetroGame::Draw (opponent moving)"},
    {TAssetKind::kLabel, "checkerformat", "checker hover pop-up", 0, 0, 0, 0, 0, 2},
    {TAssetKind::kLabel, "normal", "checker kind name (plain checker)"},
    {TAssetKind::kLabel, "normalCdesc", "checker kind description"},
    {TAssetKind::kLabel, "rock", "checker kind name (fireproof block without a picture)"},
    {TAssetKind::kLabel, "rockCdesc", "checker kind description"},
    {TAssetKind::kLabel, "wood", "checker kind name (block without a picture)"},
    {TAssetKind::kLabel, "woodCdesc", "checker kind description"},
    {TAssetKind::kLabel, "bomb", "checker kind name"},
    {TAssetKind::kLabel, "bombCdesc", "checker kind description"},
    {TAssetKind::kLabel, "cha-cha-left", "checker kind name"},
    {TAssetKind::kLabel, "cha-cha-leftCdesc", "checker kind description"},
    {TAssetKind::kLabel, "cha-cha-right", "checker kind name"},
    {TAssetKind::kLabel, "cha-cha-rightCdesc", "checker kind description"},
    {TAssetKind::kLabel, "level3", "checker kind name"},
    {TAssetKind::kLabel, "level3Cdesc", "checker kind description"},
    {TAssetKind::kLabel, "level4", "checker kind name"},
    {TAssetKind::kLabel, "level4Cdesc", "checker kind description"},
    {TAssetKind::kFormatLabel, "scoreformatM", "money text of millions", 0, 0, 0, 0, 0, 0, "ddd"},
    {TAssetKind::kFormatLabel, "scoreformatT", "money text of thousands", 0, 0, 0, 0, 0, 0, "dd"},
    {TAssetKind::kFormatLabel, "scoreformatU", "money text below 1000", 0, 0, 0, 0, 0, 0, "d"},
    {TAssetKind::kLabel, "fadeoutscore", "floating amounts", 0, 0, 0, 0, 0, 1},
    {TAssetKind::kLabel, "filledboard", "growing message (board full)"},
    {TAssetKind::kLabel, "youwin", "growing message (match won)"},
    {TAssetKind::kLabel, "youlose", "growing message (match lost)"},
    {TAssetKind::kLabel, "help_firstscore", "first-score tip"},
    {TAssetKind::kLabel, "spinnerhelptext", "dialer help"},
    {TAssetKind::kLabel, "vntowin", "side bar (player about to win)"},
    {TAssetKind::kLabel, "abouttowin", "side bar (opponent about to win)"},
    {TAssetKind::kLabel, "failedtogettos", "GetTextFromHttp (failure)"},
    {TAssetKind::kLabel, "highscoremode", "HiscoreWindow (mode number)"},
    {TAssetKind::kLabel, "welcome", "MenuWindow::SetWelcomeName", 0, 0, 0, 0, 0, 2},
    {TAssetKind::kLabel, "returntogame", "PostcardSelect (nextgame button from a match)"},
    {TAssetKind::kLabel, "citynotunlocked", "PostcardSelect (locked city box)", 0, 0, 0, 0, 0, 1},
    {TAssetKind::kLabel, "notunlocked", "PostcardSelect (locked lot box)"},
    {TAssetKind::kLabel, "gamemode%02d", "HiscoreWindow (table titles)", 0, 0, 0, 0, 13},
    {TAssetKind::kLabel, "yourrank", "HiscoreWindow (rank)", 0, 0, 0, 0, 0, 1},
    {TAssetKind::kLabel, "mpfailedtologinmsg", "chat client (login failure)", 0, 0, 0, 0, 0, 1},
    {TAssetKind::kLabel, "mpfailedtojoinroommsg", "chat client (room failure)", 0, 0, 0, 0, 0, 1},
    {TAssetKind::kLabel, "mpfailedtologin", "chat client (login failure)"},
    {TAssetKind::kLabel, "mpfailedtojoinroom", "chat client (room failure)"},
    {TAssetKind::kLabel, "badpassword", "login screen"},
    {TAssetKind::kLabel, "mpopponentcancelled", "game client (opponent left)"},
    {TAssetKind::kLabel, "mproomhilitecolor", "chat client (room links)"},
    {TAssetKind::kLabel, "mproomformat", "chat client (room lines)", 0, 0, 0, 0, 0, 3},
    {TAssetKind::kLabel, "mplostchatserver", "chat client (LostConnection)"},
    {TAssetKind::kLabel, "waitingforconnection", "game client (join box)"},
    {TAssetKind::kLabel, "waitingforopponent", "game client (waiting box)"},
    {TAssetKind::kLabel, "cancelgame", "game client (cancel button)"},
    {TAssetKind::kLabel, "datanoticetitle", "profile manager (data notice)"},
    {TAssetKind::kLabel, "prefsunreadable", "profile manager (data notice)", 0, 0, 0, 0, 0, 1},
    {TAssetKind::kLabel, "prefsdamaged", "profile manager (data notice)", 0, 0, 0, 0, 0, 2},
    {TAssetKind::kLabel, "prefsnotsaved", "profile manager (data notice)", 0, 0, 0, 0, 0, 1},
    {TAssetKind::kLabel, "hiscoreunreadable", "profile manager (data notice)", 0, 0, 0, 0, 0, 1},
    {TAssetKind::kLabel, "hiscoredamaged", "profile manager (data notice)", 0, 0, 0, 0, 0, 2},
    {TAssetKind::kLabel, "hiscorenotsaved", "profile manager (data notice)", 0, 0, 0, 0, 0, 1},
    {TAssetKind::kScript, "common/noticebox.lua", "main loop (data notice)"},
    {TAssetKind::kLabel, "nolobby", "online failure box"},
    {TAssetKind::kLabel, "lostlobby", "online failure box"},
    {TAssetKind::kLabel, "nocode", "online failure box"},
    {TAssetKind::kLabel, "noserver", "online failure box"},
    {TAssetKind::kLabel, "mpfailedtojoin", "online failure box"},
    {TAssetKind::kLabel, "mphostrejected", "online failure box"},
    {TAssetKind::kLabel, "mpnotyourgame", "online failure box"},
    {TAssetKind::kFormatLabel, "gameselector", "GameSelector (rows)", 0, 0, 0, 0, 0, 0, "ds"},
    {TAssetKind::kLabel, "multiplayermode", "chat client (player icons)"},
    // High scores and the registry's script functions.
    {TAssetKind::kLabel, "gamemode%02d", "HiscoreWindow (game-mode title)", 0, 0, 0, 0, 13},
    {TAssetKind::kLabel, "yourrank", "HiscoreWindow (own rank)", 0, 0, 0, 0, 0, 1},
    {TAssetKind::kScript, "screens/hiscores.lua", "main menu (high-score screen)"},
    {TAssetKind::kScript, "screens/hiscoresubmit.lua", "HiscoreSubmitDialog"},
    {TAssetKind::kScript, "common/smallokbox.lua", "HiscoreSubmitDialog (service message), game client (waiting)"},
    {TAssetKind::kScript, "common/smallbox.lua", "game client (joining a private game)"},
    // The game's screens: the city map, the choosers, game over, credits.
    {TAssetKind::kPicture, "metro/map/country", "PostcardSelect::BuildMap (country view)", kAssetExact, 800, 600},
    {TAssetKind::kPicture, "metro/map/bars", "PostcardSelect::BuildMap (key bars)", kAssetExact, 800, 600},
    {TAssetKind::kPicture, "metro/map/postcard_%02d", "PostcardSelect::ZoomToCity (postcards)", 0, 0, 0, 0, 5},
    {TAssetKind::kPicture, "metro/map/citykey_%02d", "PostcardSelect::BuildMap (city keys)", 0, 0, 0, 0, 5},
    {TAssetKind::kPicture, "metro/map/city_%02d", "ChooseBuilding::ChangeCity (city pictures)", 0, 0, 0, 0, 5},
    {TAssetKind::kPicture, "metro/map/bldgkeys_%02d", "PostcardSelect, ChooseBuilding (building keys)", 0, 0, 0, 0,
     30},
    {TAssetKind::kPicture, "metro/bldgs/mini_%02d", "ChooseBuilding, GameOver (small buildings)", 0, 0, 0, 1, 30},
    {TAssetKind::kScript, "metro/bldgs/bldg_%02d.lua", "TBoardLayout::Load (building layout)", 0, 0, 0, 1, 30, 0,
     "Board BackgroundImg"},
    // Facades stand in the play area left of the side bar.
    {TAssetKind::kPicture, "metro/bldgs/bldg_%02d", "TMetroGame::BuildBoardTexture (building facade)", kAssetAtMost,
     600, 600, 1, 30},
    {TAssetKind::kScript, "metro/map/bigbar.lua", "PostcardSelect::PlayBigBar (big key bar)", 0, 0, 0, 0, 0, 0,
     "DoAnim"},
    {TAssetKind::kScript, "metro/map/keylayout.lua", "PostcardSelect::Setup (key offsets)", 0, 0, 0, 0, 0, 0,
     "KeyOffsetCount KeyOffsets"},
    {TAssetKind::kScript, "common/okbox.lua", "PostcardSelect (locked city and lot boxes)"},
    {TAssetKind::kScript, "metro/bldgzoom.lua", "PostcardSelect::ShowLot (a won lot)"},
    {TAssetKind::kScript, "screens/youwingame.lua", "PostcardSelect (campaign complete)"},
    // Without them the award goes on at once, the juice runs nothing.
    {TAssetKind::kScript, "fx/qrx_keyactivated.lua", "PostcardSelect (lot key award effect)", kAssetOptional},
    {TAssetKind::kScript, "fx/qrx_citykeyactivated.lua", "PostcardSelect (city key award effect)", kAssetOptional},
    {TAssetKind::kScript, "fx/qrx_checkerjuice.lua", "CheckerJuice::PostCreate", kAssetOptional},
    // Window names that CloseInfoWindows compares; the screens bring them.
    {TAssetKind::kScript, "common/loading.lua", "CloseInfoWindows (window name)", kAssetOptional},
    {TAssetKind::kScript, "menu/options.lua", "CloseInfoWindows (window name)", kAssetOptional},
    // The game's main function, its main script and the main menu.
    {TAssetKind::kScript, "mainloop.lua", "GameMain (main script)", 0, 0, 0, 0, 0, 0,
     "kMetroSidebarWidth HandleMessage gGameSelected FadeImage WelcomeFontSize GetNameSize AcceptPlayer "
     "GameConnectionLost LostConnection ConnectionFailed"},
    {TAssetKind::kPicture, "menu/main/buildings", "MenuWindow (foreground)", kAssetExact, 800, 600},
    {TAssetKind::kPicture, "menu/main/sky", "menu/main.lua (the sky behind the clouds)", kAssetExact, 800, 600},
    {TAssetKind::kScript, "fx/qrx_clouds.lua", "MenuWindow (clouds)", kAssetOptional},
    {TAssetKind::kScript, "fx/qrx_fountain_leftside.lua", "Fountain (left effect)", kAssetOptional},
    {TAssetKind::kScript, "fx/qrx_fountain_rightside.lua", "Fountain (right effect)", kAssetOptional},
    // Opened by the main script once their window types are registered.
    {TAssetKind::kScript, "menu/entername.lua", "mainloop.lua (the first player)", kAssetOptional},
    {TAssetKind::kScript, "menu/chooseplayer.lua", "mainloop.lua (change player)", kAssetOptional},
};

// Counts rows, not assets, because a numbered row counts once whatever its range. The array's
// length comes from its initialiser, so this follows when rows are added or removed.
inline constexpr size_t kAssetRefCount = sizeof(kAssetRefs) / sizeof(kAssetRefs[0]);

// The ids above must name their rows; this keeps the two lists in step.
constexpr bool AssetRefNamed(TAssetRefId id, const char* name) {
  // The id is used as an index without a range check. In the static_assert an index past the table
  // is a compile error, but a call at run time has no such guard.
  const char* a = kAssetRefs[id].name;
  while (*a && *a == *name) a++, name++;
  // The loop stops at the first difference or at the end of the row's name, so the names match
  // only if both are then at their terminating zero. For the row "common/grey" and the name
  // "common/greyfeather" it stops with zero against 'f' and returns false; testing only the end of
  // a would accept that prefix. Neither pointer passes its terminator, since name advances only
  // over characters equal to a non-zero one in a.
  return *a == *name;
}
// Runs while compiling and costs nothing in the program. It compares names only, so a row's rules,
// sizes or reader can change without touching it, but renaming one of these assets means changing
// the row and the text here together.
static_assert(AssetRefNamed(kRefStrings, "strings.xml") &&
              AssetRefNamed(kRefInstallKey, "install.txt") &&
              AssetRefNamed(kRefSettings, "settings.xml") &&
              AssetRefNamed(kRefStyle, "style.lua") &&
              AssetRefNamed(kRefCursor, "common/cursor.png") &&
              AssetRefNamed(kRefPopup, "common/popup") &&
              AssetRefNamed(kRefGlow, "common/glow") &&
              AssetRefNamed(kRefHilite, "common/hilite.xml") &&
              AssetRefNamed(kRefRedFrame, "common/redframe") &&
              AssetRefNamed(kRefBlackFrame, "common/blackframe") &&
              AssetRefNamed(kRefGreyVeil, "common/grey") &&
              AssetRefNamed(kRefClear, "common/clear") &&
              AssetRefNamed(kRefGreyFeather, "common/greyfeather") &&
              AssetRefNamed(kRefBlack, "common/black"));
