// The voice frame shared by the pitched models: glide, frequency limit, the four-stage envelope,
// velocity, the model's sample and constant-power panning. Drum voices shape themselves.
#include "InstrumentEngine.h"

#include "InstrumentParameters.h"

#include <cmath>

namespace kivsuite
{
namespace
{
    namespace ip = instrumentparams;
    using namespace synthblocks;

    /** Highest voice frequency as a fraction of the rate. */
    constexpr double maximumFrequencyRatio = 0.44;

    /** The decay ends within this distance of the sustain level; the release frees the voice
        below this level (-100 dB). */
    constexpr double envelopeSettledLevel = 1.0e-5;

    constexpr double centreGain = 0.70710678118654752440; // sqrt(1/2): -3 dB on each side
} // namespace

void InstrumentEngine::renderVoices (double& left, double& right) noexcept
{
    bool frameReady = false;

    for (auto& voice : voices)
    {
        if (voice.isFree())
            continue;

        // The shared values are worked out only when some voice sounds, so silence costs little.
        if (! frameReady)
        {
            updateFrameValues();
            frameReady = true;
        }

        if (productId == ip::orsel::id)
        {
            const double s = renderOrsel (voice);
            left += s * centreGain;
            right += s * centreGain;
            continue;
        }

        if (isMono())
        {
            const double target = voice.note;
            if (frame.gliding)
                voice.pitch += (target - voice.pitch) * frame.glideCoefficient;
            else
                voice.pitch = target;
        }
        else
        {
            voice.pitch = voice.note;
        }

        const double frequency = voiceFrequency (voice);

        if (! advanceEnvelope (voice))
            continue;

        double s = 0.0;
        double pan = 0.0;
        switch (productId)
        {
            case ip::imbrel::id:
                s = renderImbrel (voice, frequency);
                pan = ((voice.note % 7) / 3.0 - 1.0) * params[ip::imbrel::spread] * 0.7;
                break;
            case ip::jastel::id:   s = renderJastel (voice, frequency); break;
            case ip::korvel::id:   s = renderKorvel (voice, frequency); break;
            case ip::lemvar::id:   s = renderLemvar (voice, frequency); break;
            case ip::morvaine::id:
                s = renderMorvaine (voice, frequency);
                pan = (voice.note - 60) * 0.25 / 60.0; // low keys lean left, high keys right
                break;
            case ip::nalder::id:   s = renderNalder (voice); break;
            case ip::pivrel::id:   s = renderPivrel (voice, frequency); break;
            default:               break;
        }

        s *= voice.envelope * voice.velocity;
        voice.time += inverseRate;

        if (productId == ip::nalder::id)
        {
            left += s * frame.panLeft;
            right += s * frame.panRight;
        }
        else if (pan == 0.0)
        {
            left += s * centreGain;
            right += s * centreGain;
        }
        else
        {
            left += s * panLeftGain (pan);
            right += s * panRightGain (pan);
        }
    }
}

double InstrumentEngine::voiceFrequency (InstrumentVoice& voice) const noexcept
{
    const double key = voice.pitch + pitchBend;
    if (key != voice.frequencyKey)
    {
        voice.frequencyKey = key;
        voice.frequency = std::fmin (maximumFrequencyRatio * sampleRate, 440.0 * std::exp2 ((key - 69.0) / 12.0));
    }
    return voice.frequency;
}

bool InstrumentEngine::advanceEnvelope (InstrumentVoice& voice) const noexcept
{
    switch (voice.stage)
    {
        case InstrumentVoice::attackStage:
            voice.envelope += frame.attackStep;
            if (voice.envelope >= 1.0)
            {
                voice.envelope = 1.0;
                voice.stage = InstrumentVoice::decayStage;
            }
            break;

        case InstrumentVoice::decayStage:
        {
            const double sustain = params[ip::sustain];
            voice.envelope += (sustain - voice.envelope) * frame.decayCoefficient;
            if (std::fabs (voice.envelope - sustain) <= envelopeSettledLevel)
            {
                voice.envelope = sustain;
                voice.stage = InstrumentVoice::sustainStage;
            }
            break;
        }

        case InstrumentVoice::sustainStage:
            voice.envelope = params[ip::sustain]; // follows the parameter
            break;

        case InstrumentVoice::releaseStage:
            voice.envelope *= frame.releaseFactor;
            if (voice.envelope < envelopeSettledLevel)
            {
                voice = InstrumentVoice {};
                return false;
            }
            break;

        default:
            break;
    }
    return true;
}

} // namespace kivsuite
