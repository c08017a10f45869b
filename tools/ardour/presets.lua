-- Run by tools/ardour-presets-test.sh through ardour7-lua: a headless Ardour session with one
-- track per product and format. For each plug-in it prints the presets Ardour offers and, where
-- it loads one, the parameter values before and after:
--   PRESET <format> <id> <label>
--   BEFORE|AFTER <format> <id> <parameter index> <value>
--   LOADED <format> <id> <label> <true|false>
-- The plug-ins come from the file named by KIV_ARDOUR_PLUGINS: a Lua table of
--   { id = 46, name = "Kiv Parvel", format = "LV2", load = "Wide master" }.
ARDOUR.config ():set_hide_dummy_backend (false)
AudioEngine:set_backend ("None (Dummy)", "", "")

local plugins = dofile (os.getenv ("KIV_ARDOUR_PLUGINS"))
local session = create_session (os.getenv ("KIV_ARDOUR_SESSION"), "kiv-presets", 48000)
assert (session and AudioEngine:running (), "no session on the dummy engine")

local types = { LV2 = ARDOUR.PluginType.LV2, VST3 = ARDOUR.PluginType.VST3 }

local function find (name, format)
  for info in ARDOUR.LuaAPI.list_plugins ():iter () do
    if info.name == name and info.type == types[format] then return info end
  end
end

local function dump (tag, entry, proc, plug)
  local k = 0
  for n = 0, plug:parameter_count () - 1 do
    if plug:parameter_is_input (n) and plug:parameter_is_control (n) then
      print (string.format ("%s %s %d %d %.9g", tag, entry.format, entry.id, k, ARDOUR.LuaAPI.get_processor_param (proc, k, true)))
      k = k + 1
    end
  end
end

for _, entry in ipairs (plugins) do
  local info = find (entry.name, entry.format)
  if not info then
    print (string.format ("MISSING %s %d", entry.format, entry.id))
  else
    local tracks = session:new_audio_track (2, 2, nil, 1, entry.format .. " " .. entry.id,
                                            ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
    local proc = ARDOUR.LuaAPI.new_plugin (session, info.unique_id, info.type, "")
    tracks:front ():add_processor_by_index (proc, 0, nil, true)
    local plug = proc:to_insert ():plugin (0)

    local wanted = nil
    for preset in info:get_presets (false):iter () do
      print (string.format ("PRESET %s %d %s", entry.format, entry.id, preset.label))
      if preset.label == entry.load then wanted = preset end
    end

    if entry.load and wanted then
      dump ("BEFORE", entry, proc, plug)
      print (string.format ("LOADED %s %d %s %s", entry.format, entry.id, entry.load, tostring (plug:load_preset (wanted))))
      dump ("AFTER", entry, proc, plug)
    end
  end
  io.stdout:flush ()
end
