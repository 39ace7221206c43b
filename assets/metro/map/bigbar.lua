-- The city map's big key bar: plays its picture's fade-in and returns, so
-- the map goes on to the lot keys.
function DoAnim()
  run{ 'metro/map/bigbar.xml' }
end
