-- The arrow over a column whose next checker lands in row 3 (0 is the top
-- row): it bobs, faster the deeper the checker will fall.
function DoAnim()
  if Load('common/columnarrow.xml', '', '') then
    delay(66)
    while true do
      frames{1, 2, 3, 4, 5, 6}
    end
  end
end
