-- What the loading screen loads before a city match starts; the program
-- adds the lot's building picture, then the loader calls RealInit.
PreloadAssets = {
  "checkers/black", "checkers/red", "checkers/rock", "checkers/wood",
}
PreloadAssetsCount = 4
PreloadFunctions = { "RealInit" }
PreloadFunctionsCount = 1
