import { useState, type SyntheticEvent } from 'react'

export const pgmntLogo = '/assets/pgmnt-logo-DOkvBnL4.png'

export interface LogoMarkProps {
  size?: 'small' | 'large'
  className?: string
}

export function LogoMark({ size = 'small', className }: LogoMarkProps) {
  const [natural, setNatural] = useState<{ width: number; height: number } | null>(null)
  const onLoad = (event: SyntheticEvent<HTMLImageElement>) => {
    const { naturalWidth, naturalHeight } = event.currentTarget
    if (naturalWidth > 0 && naturalHeight > 0) setNatural({ width: naturalWidth, height: naturalHeight })
  }
  const classes = ['logo-mark', `logo-mark--${size}`, className].filter(Boolean).join(' ')
  return (
    <div className={classes}>
      <img
        className="logo-mark__image"
        src={pgmntLogo}
        alt="Pagemint"
        width={natural?.width}
        height={natural?.height}
        onLoad={onLoad}
      />
    </div>
  )
}
