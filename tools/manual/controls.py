"""One sentence per control for the manual: what the control does, for a musician, and a value to
start from. The catalogue gives each control's name, unit, range and default; the words below
say what the control means in sound. A control without an entry gets a sentence built from its
name and range."""

import re

# What a control does, by parameter ID. "{start}" becomes the value to start from.
PHRASES = {
    "input": "drives the signal into the circuit harder or softer; start at {start} and raise it until the effect bites",
    "attack": "sets how quickly the effect reacts when the signal gets louder; start at {start}, shorter catches transients, longer lets them through",
    "release": "sets how quickly the effect lets go once the signal falls; start at {start} and lengthen it if you hear pumping",
    "ratio": "sets how strongly levels above the threshold are pressed down; start at {start}",
    "output": "sets the level leaving the plug-in, to match it with the bypassed sound; start at {start}",
    "mix": "blends the processed sound with the dry signal; start at {start} and lower it for parallel processing",
    "threshold": "sets the level where the effect starts to work; start at {start} and lower it until the loudest parts are caught",
    "sc_hpf": "keeps low bass from triggering the detector, so kick drums do not pump the whole mix; start at {start}",
    "knee": "softens the change from untouched to processed around the threshold; start at {start}",
    "makeup": "brings the level back up after processing; start at {start} and match the bypassed loudness",
    "drive": "pushes the signal into saturation for more grit and harmonics; start at {start}",
    "recovery": "sets how slowly the gain returns after loud passages; start at {start}",
    "balance": "tilts the tone between low and high; start at {start}",
    "warmth": "adds gentle low-order harmonics; start at {start}",
    "colour": "adds the harmonic character of the circuit; start at {start}",
    "crush": "sets how hard the parallel path is squashed; start at {start}",
    "sustain": "sets how long the body of each note is held up or pulled down; start at {start}",
    "blend": "blends the crushed path with the original; start at {start}",
    "tone": "darkens or brightens the processed sound; start at {start}",
    "sensitivity": "sets how readily transients are detected; start at {start}",
    "length": "sets how long the shaped part of each hit lasts; start at {start}",
    "range": "sets how far the signal is turned down when the effect acts; start at {start}",
    "hold": "keeps the gate open for a moment after the signal falls, so tails are not chopped; start at {start}",
    "hysteresis": "sets the gap between opening and closing levels, so the gate does not chatter; start at {start}",
    "expansion": "sets how steeply quiet signals are turned down; start at {start}",
    "frequency": "chooses the frequency the control centres on; start at {start} and sweep to find the spot",
    "listen": "lets you hear only what the detector reacts to, to tune it; leave it off when mixing",
    "width": "sets how wide a frequency band is affected; start at {start}",
    "ceiling": "sets the highest peak level the output may reach; start at {start}",
    "lookahead": "lets the limiter see peaks coming, for cleaner limiting at the cost of delay; start at {start}",
    "low_x": "sets where the low band ends and the middle band begins; start at {start}",
    "high_x": "sets where the middle band ends and the high band begins; start at {start}",
    "low_threshold": "sets where the low band starts compressing; start at {start}",
    "mid_threshold": "sets where the middle band starts compressing; start at {start}",
    "high_threshold": "sets where the high band starts compressing; start at {start}",
    "low_boost": "lifts the low end; start at {start} and add a few dB for weight",
    "low_cut": "pulls the low end down, and with the boost shapes a dip above it; start at {start}",
    "low_freq": "chooses the frequency of the low shelf; start at {start}",
    "high_boost": "lifts the top end for air; start at {start}",
    "high_cut": "softens the top end; start at {start}",
    "high_freq": "chooses the frequency of the high shelf; start at {start}",
    "bandwidth": "sets how broad the boost is; start at {start}",
    "hpf": "removes rumble below the chosen frequency; start at {start} and raise it until the low end thins, then back off",
    "low": "lifts or cuts the low end; start at {start}",
    "mid": "lifts or cuts the middle; start at {start}",
    "high": "lifts or cuts the top end; start at {start}",
    "mid_freq": "chooses the frequency of the middle band; start at {start}",
    "mid_gain": "lifts or cuts the middle band; start at {start}",
    "mid_q": "sets how narrow the middle band is; start at {start}",
    "gain": "lifts or cuts the shelf; start at {start}",
    "slope": "sets how gently the shelf rises; start at {start}",
    "fundamental": "chooses the bass note the resonance reinforces; start at {start} and tune it to the song's root",
    "boost": "lifts or cuts the bass resonance; start at {start}",
    "resonance": "adds a peak at the cutoff or centre for a sharper, vocal sound; start at {start}",
    "q": "sets how narrow every band is; start at {start}",
    "master": "sets the overall level after the bands; start at {start}",
    "cutoff": "sets where the filter starts to take away the top; start at {start} and sweep it to hear the filter move",
    "tracking": "lets the playing level move the cutoff; start at {start}",
    "response": "sets how quickly the filter follows the envelope; start at {start}",
    "vowel": "chooses the vowel the resonators imitate; start at {start}",
    "morph": "glides between neighbouring vowels; start at {start}",
    "rate": "sets the speed of the movement; start at {start}",
    "depth": "sets how far the movement swings; start at {start}",
    "shift": "moves the pitch or frequency up or down; start at {start}",
    "speed": "chooses the tape speed: faster is cleaner and brighter; start at {start}",
    "bias": "tilts the saturation to one side for more even harmonics; start at {start}",
    "wow": "adds slow pitch drift like a worn transport; start at {start}",
    "bump": "adds the low-frequency lift of tape heads; start at {start}",
    "air": "trims the very top end; start at {start}",
    "softness": "sets how gently the tape saturates; start at {start}",
    "age": "makes the machine sound older and duller; start at {start}",
    "noise": "adds the hiss of the medium; start at {start}",
    "flutter": "adds fast pitch wobble; start at {start}",
    "bandwidth_tape": "limits the frequency range; start at {start}",
    "damp": "darkens the saturated highs; start at {start}",
    "symmetry": "changes how evenly the two halves of the wave are clipped; start at {start}",
    "fuzz": "sets how much fuzz is added; start at {start}",
    "fold": "sets how many times the wave folds back on itself, for brighter, buzzier tones; start at {start}",
    "offset": "shifts the wave before folding for uneven harmonics; start at {start}",
    "bits": "sets the bit depth: fewer bits, more grit; start at {start}",
    "jitter": "wobbles the sample clock for an unstable, lo-fi edge; start at {start}",
    "filter": "smooths the output by taking away the top; start at {start}",
    "size": "sets the size of the space; start at {start}",
    "decay": "sets how long the sound takes to fade away; start at {start}",
    "predelay": "delays the start of the reverb so the dry sound stays clear; start at {start}",
    "damping": "darkens the repeats or the reverb tail as it fades; start at {start}",
    "diffusion": "smears the echoes into a smooth wash; start at {start}",
    "modulation": "moves the tail slightly to keep it from ringing; start at {start}",
    "tension": "sets the tightness of the springs; start at {start}",
    "dispersion": "sets the chirp of the springs; start at {start}",
    "earlylate": "balances the early reflections against the late tail; start at {start}",
    "time": "sets the delay time; start at {start} or set it to the song's beat",
    "feedback": "sets how many repeats follow; start at {start}, higher values repeat longer",
    "crossfeed": "sends the repeats between left and right; start at {start}",
    "voices": "sets how many voices play; start at {start}",
    "delay": "sets the base delay of the voices; start at {start}",
    "throughzero": "lets the flanger sweep through the dry signal for a deeper notch; start at {start}",
    "polarity": "flips the wet signal for a hollower sound; start at {start}",
    "stages": "sets how many notches the phaser sweeps; start at {start}",
    "centre": "sets the centre of the sweep; start at {start}",
    "spread": "offsets the two channels' movement for width; start at {start}",
    "fast": "switches between the slow and the fast rotor speed; start at slow",
    "acceleration": "sets how long the rotor takes to change speed; start at {start}",
    "mic": "sets how far the microphones are from the rotor; start at {start}",
    "crossover": "sets where the low and high rotors split; start at {start}",
    "shape": "changes the waveform from smooth to sharp; start at {start}",
    "phase": "offsets left and right for a stereo movement; start at {start}",
    "pan": "switches between tremolo and auto-pan; start at {start}",
    "bassmono": "keeps the bass in the centre below the chosen frequency; start with it on",
    "rotation": "turns the stereo image left or right; start at {start}",
    "detune": "sets how far the voices are detuned; start at {start}",
    "window": "sets the length of the pitch-shifting grains; start at {start}",
    "fine": "fine-tunes the frequency shift; start at {start}",
    "ring": "blends from frequency shifting to ring modulation; start at {start}",
    "stereo": "shifts left and right by different amounts for width; start at {start}",
    "front": "brings the vocal forward; start at {start}",
    "clarity": "adds presence and intelligibility; start at {start}",
    "weight": "adds low-end body; start at {start}",
    "body": "chooses the frequency of the body; start at {start}",
    "key": "chooses the key of the song (C is 0); set it to the song's key",
    "scale": "chooses chromatic, major or minor; set it to the song's scale",
    "retune": "sets how quickly notes snap to pitch; start at {start}, shorter is more robotic",
    "amount": "sets how much correction is applied; start at {start}",
    "interval1": "sets the interval of the first harmony voice; start at {start}",
    "interval2": "sets the interval of the second harmony voice; start at {start}",
    "bass": "lifts or cuts the bass; start at {start}",
    "treble": "lifts or cuts the treble; start at {start}",
    "presence": "adds upper-mid bite; start at {start}",
    "lowcut": "takes away the low end of the cabinet; start at {start}",
    "highcut": "takes away the fizz above the cabinet's range; start at {start}",
    "room": "adds early reflections of a room around the cabinet; start at {start}",
    "pulse": "sets the width of the pulse wave, from hollow to thin; start at {start}",
    "filterenv": "sets how far the envelope opens the filter on each note; start at {start}",
    "lforate": "sets the speed of the vibrato; start at {start}",
    "lfodepth": "sets the depth of the vibrato; start at {start}",
    "sub": "adds an oscillator an octave below; start at {start}",
    "glide": "slides the pitch from one note to the next; start at {start}",
    "algorithm": "chooses between one chain of operators and two parallel pairs; start at {start}",
    "moddecay": "sets how quickly the modulators fade, for a bright attack and a softer tail; start at {start}",
    "modsustain": "sets how much brightness stays while a key is held; start at {start}",
    "table": "chooses the family of spectral tables; start at {start}",
    "position": "chooses a place in the table, from dark to bright; start at {start}",
    "warp": "bends the table's spectrum; start at {start}",
    "scanrate": "sets how fast the position moves by itself; start at {start}",
    "scandepth": "sets how far the position moves by itself; start at {start}",
    "tine": "sets how much of the metallic tine is heard; start at {start}",
    "inharmonic": "detunes the overtones for a bell-like sound; start at {start}",
    "tremrate": "sets the speed of the tremolo; start at {start}",
    "tremdepth": "sets the depth of the tremolo; start at {start}",
    "percussion": "adds a short click of a harmonic at the start of each note; start at {start}",
    "percharm": "chooses the harmonic of the percussion, second or third; start at {start}",
    "percdecay": "sets how quickly the percussion fades; start at {start}",
    "leakage": "adds the faint leakage of neighbouring tonewheels; start at {start}",
    "rotary": "sets the speed of the built-in rotary movement; start at {start}",
    "tail": "sets how long the drums ring; start at {start}",
    "pitch": "tunes the sound up or down; start at {start}",
    "drop": "sets how far the pitch falls at the start of each note; start at {start}",
    "dropdecay": "sets how quickly the pitch drop settles; start at {start}",
    "click": "adds a click at the start of each note for definition; start at {start}",
}

# Families of numbered controls.
PATTERNS = [
    (re.compile(r"^gain\d+$"), "lifts or cuts the band at {name}; start at {start} and move it a few dB at a time"),
    (re.compile(r"^range\d+$"), "sets how far the {name_lower} band moves when the signal crosses the threshold; start at {start}"),
    (re.compile(r"^draw\d+$"), "sets the drawbar of the {name} pipe: pull it out for more of that footage; start at {start}"),
    (re.compile(r"^time\d+$"), "sets when the tap sounds; start at {start}"),
    (re.compile(r"^pan\d+$"), "places the tap between left and right; start at {start}"),
    (re.compile(r"^ratio\d+$"), "sets the operator's frequency as a multiple of the note; start at {start}"),
    (re.compile(r"^index\d+$"), "sets how strongly the operator modulates, for a brighter tone; start at {start}"),
    (re.compile(r"^time[LR]$"), "sets the delay time of the channel; start at {start}"),
    (re.compile(r"^(mid|side)_(low|high)$"), "lifts or cuts the {name_lower} shelf; start at {start}"),
]

# Instruments share envelope names with the effects but mean the note's envelope.
INSTRUMENT_PHRASES = {
    "output": "sets the instrument's level; start at {start}",
    "attack": "sets how quickly each note rises; start at {start}",
    "decay": "sets how quickly each note falls to the sustain level; start at {start}",
    "sustain": "sets the level a held note stays at; start at {start}",
    "release": "sets how long a note sounds after the key is let go; start at {start}",
    "tone": "darkens or brightens the sound; start at {start}",
    "drive": "adds saturation to the sound; start at {start}",
    "body": "sets how much body the drums have; start at {start}",
    "kick": "sets the level of the kick; start at {start}",
    "snare": "sets the level of the snare; start at {start}",
    "hat": "sets the level of the hi-hats; start at {start}",
    "clap": "sets the level of the clap; start at {start}",
    "tom": "sets the level of the toms; start at {start}",
    "metal": "sets the level of the cymbals and cowbell; start at {start}",
    "depth": "sets the depth of the rotary movement; start at {start}",
    "feedback": "feeds the operator back into itself for a brighter, buzzier tone; start at {start}",
}


def number(value):
    if isinstance(value, float) and value.is_integer():
        value = int(value)
    if isinstance(value, float):
        return ("%.3g" % value)
    return str(value)


def with_unit(value, unit):
    text = number(value)
    if unit in ("", None):
        return text
    if unit == "%":
        return text + " %"
    if unit.startswith(":"):
        return text + unit
    return text + " " + unit


TAP_LEVEL = "sets the level of the tap; start at {start}"

# The time effects' width is the stereo image, not a band's width.
TIME_PHRASES = {
    "width": "sets the stereo width of the effect, from mono to extra wide; start at {start}",
    "frequency": "sets the frequency below which the bass is kept in the centre; start at {start}",
}


def sentence(param, family):
    """The manual's sentence for one control of the catalogue, for a product of `family`."""
    instrument = family == "instrument"
    pid = param["id"]
    start = with_unit(param["default"], param["unit"])
    name = param["name"]
    words = {"start": start, "name": name, "name_lower": name.lower()}
    phrase = None
    if family == "time" and re.match(r"^gain\d+$", pid):
        phrase = TAP_LEVEL
    elif family == "time" and pid in TIME_PHRASES:
        phrase = TIME_PHRASES[pid]
    elif instrument and pid in INSTRUMENT_PHRASES:
        phrase = INSTRUMENT_PHRASES[pid]
    elif pid in PHRASES:
        phrase = PHRASES[pid]
    else:
        for pattern, text in PATTERNS:
            if pattern.match(pid):
                phrase = text
                break
    if phrase is None:
        phrase = "shapes the sound between {low} and {high}; start at {start} and move it by ear"
        words["low"] = with_unit(param["min"], param["unit"])
        words["high"] = with_unit(param["max"], param["unit"])
    text = phrase.format(**words)
    return "%s %s (%s to %s)." % (name, text, with_unit(param["min"], param["unit"]),
                                  with_unit(param["max"], param["unit"]))
