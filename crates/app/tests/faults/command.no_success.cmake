# dispatch reports no success for a command the client carried out.
replace([=[.success = true]=] [=[.success = false]=])
