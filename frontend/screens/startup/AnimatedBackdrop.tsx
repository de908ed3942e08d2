// The splash's moving backdrop: soft light, a radial glow, the looping vector animation and
// twelve floating particles.

import { useEffect, useRef } from 'react'
import { prefersReducedMotion } from './constants'
import { animationData } from './splashAnimation'

export const PARTICLE_COUNT = 12

/** Where particle i sits (percent of the backdrop) and how late its float starts (seconds). */
export function particlePlacement(index: number): { x: number; y: number; delay: number } {
  return { x: (37 * index) % 100, y: (53 * index) % 100, delay: Math.round(35 * index) / 100 }
}

interface Player {
  play(): void
  pause(): void
  goToAndStop(value: number, isFrame?: boolean): void
  destroy(): void
}

export interface AnimatedBackdropProps {
  className?: string
  play?: boolean
}

export function AnimatedBackdrop({ className, play = true }: AnimatedBackdropProps) {
  const stageRef = useRef<HTMLDivElement>(null)
  const playerRef = useRef<Player | null>(null)
  const playRef = useRef(play)
  playRef.current = play

  // The player is loaded on demand: it is only needed while the splash shows.
  useEffect(() => {
    const stage = stageRef.current
    if (!stage) return
    let gone = false
    import('lottie-web/build/player/lottie_light')
      .then(({ default: lottie }) => {
        if (gone) return
        const still = prefersReducedMotion()
        const player = lottie.loadAnimation({
          container: stage,
          renderer: 'svg',
          loop: true,
          autoplay: playRef.current && !still,
          animationData: structuredClone(animationData),
          rendererSettings: { preserveAspectRatio: 'xMidYMid meet' },
        })
        if (still) player.goToAndStop(0, true)
        playerRef.current = player
      })
      .catch((error: unknown) => {
        console.debug('[AnimatedBackdrop] Splash animation unavailable:', error)
      })
    return () => {
      gone = true
      playerRef.current?.destroy()
      playerRef.current = null
    }
  }, [])

  useEffect(() => {
    const player = playerRef.current
    if (!player || prefersReducedMotion()) return
    if (play) player.play()
    else player.pause()
  }, [play])

  const classes = ['animated-backdrop', play ? 'animated-backdrop--playing' : 'animated-backdrop--paused', className]
    .filter(Boolean)
    .join(' ')

  return (
    <div className={classes} aria-hidden="true">
      <div className="animated-backdrop__light" />
      <div className="animated-backdrop__glow" />
      <div className="animated-backdrop__stage" ref={stageRef} data-testid="splash-animation" />
      <div className="animated-backdrop__particles">
        {Array.from({ length: PARTICLE_COUNT }, (_, index) => {
          const { x, y, delay } = particlePlacement(index)
          return (
            <span
              key={index}
              className="animated-backdrop__particle"
              style={{ left: `${x}%`, top: `${y}%`, animationDelay: `${delay}s` }}
            />
          )
        })}
      </div>
    </div>
  )
}
